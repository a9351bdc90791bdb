// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace nimbral {

class SecureKeyValueStore;
class VaultWorker;

// Where the app keeps its choice of automatic lock, as text. Failures arrive as the store's own
// exceptions.
class AutoLockStore {
public:
    virtual ~AutoLockStore() = default;

    virtual QCoro::Task<std::optional<QString>> read() = 0;
    virtual QCoro::Task<> write(QString text) = 0;

protected:
    AutoLockStore() = default;
    AutoLockStore(const AutoLockStore&) = default;
    AutoLockStore& operator=(const AutoLockStore&) = default;
};

// The choice beside the app's other settings (the sync service's address) in the secure
// key-value store, under "qb.autoLock", read and written on the serial vault worker.
class SecureAutoLockStore final : public AutoLockStore {
public:
    static constexpr const char* storageKey = "qb.autoLock";

    SecureAutoLockStore(VaultWorker& worker, SecureKeyValueStore& store)
        : _worker(worker), _store(store) {}

    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<> write(QString text) override;

private:
    VaultWorker& _worker;
    SecureKeyValueStore& _store;
};

}  // namespace nimbral
