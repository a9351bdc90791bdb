// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/storage/SecureKeyValueStore.h"

#include <QHash>

namespace nimbral {

// A store that keeps its values in memory, for tests. It can play an unavailable platform store:
// while unavailable, every operation throws SecureStorageException and changes nothing.
class InMemorySecureKeyValueStore final : public SecureKeyValueStore {
public:
    InMemorySecureKeyValueStore() = default;
    explicit InMemorySecureKeyValueStore(QHash<QString, QString> values)
        : _values(std::move(values)) {}

    std::optional<QString> read(const QString& key) override;
    void write(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    bool containsKey(const QString& key) override;

    void setAvailable(bool available) { _available = available; }
    // Everything stored, for assertions.
    const QHash<QString, QString>& values() const { return _values; }

private:
    void checkAvailable() const;

    QHash<QString, QString> _values;
    bool _available = true;
};

}  // namespace nimbral
