// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <optional>

namespace nimbral {

class SecureKeyValueStore;

// Keeps the address of the sync service that the device last connected to, under
// SyncServerAddress::storageKey beside the sync account. The text is kept as written; readers
// check it with SyncServerAddress::parse. Synchronous; the app calls it on the serial vault
// worker.
class SyncServerAddressStore {
public:
    explicit SyncServerAddressStore(SecureKeyValueStore& store) : _store(store) {}

    // nullopt when nothing is stored; failures of the store propagate unchanged.
    std::optional<QString> read() const;
    // Replaces any earlier address.
    void write(const QString& address);

private:
    SecureKeyValueStore& _store;
};

}  // namespace nimbral
