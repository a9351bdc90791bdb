// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <optional>
#include <stdexcept>
#include <string>

namespace nimbral {

// The operating system's secure storage could not be reached or refused an operation (no Secret
// Service in the session, a locked keyring whose prompt was dismissed, a platform error). An
// absent key is never this failure.
class SecureStorageException : public std::runtime_error {
public:
    explicit SecureStorageException(const std::string& message)
        : std::runtime_error("SecureStorageException: " + message) {}
};

// String keys to string values in the operating system's secure storage, protected for the
// current user. Calls are synchronous and not thread-safe: the app makes them on the serial vault
// worker.
class SecureKeyValueStore {
public:
    virtual ~SecureKeyValueStore() = default;

    // The stored value, or nullopt when the key is absent.
    virtual std::optional<QString> read(const QString& key) = 0;
    // Stores the value, replacing an existing one; returns once it is stored.
    virtual void write(const QString& key, const QString& value) = 0;
    // Removes the key ("delete" is a C++ keyword); removing an absent key succeeds.
    virtual void remove(const QString& key) = 0;
    virtual bool containsKey(const QString& key) = 0;

protected:
    SecureKeyValueStore() = default;
    SecureKeyValueStore(const SecureKeyValueStore&) = default;
    SecureKeyValueStore& operator=(const SecureKeyValueStore&) = default;
};

}  // namespace nimbral
