// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/storage/InMemorySecureKeyValueStore.h"

namespace nimbral {

void InMemorySecureKeyValueStore::checkAvailable() const {
    if (!_available) {
        throw SecureStorageException("secure storage is not available");
    }
}

std::optional<QString> InMemorySecureKeyValueStore::read(const QString& key) {
    checkAvailable();
    const auto it = _values.constFind(key);
    if (it == _values.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

void InMemorySecureKeyValueStore::write(const QString& key, const QString& value) {
    checkAvailable();
    _values.insert(key, value);
}

void InMemorySecureKeyValueStore::remove(const QString& key) {
    checkAvailable();
    _values.remove(key);
}

bool InMemorySecureKeyValueStore::containsKey(const QString& key) {
    checkAvailable();
    return _values.contains(key);
}

}  // namespace nimbral
