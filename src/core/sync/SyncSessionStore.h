// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/sync/SyncAccount.h"

#include <optional>

namespace nimbral {

class SecureKeyValueStore;

// Keeps the device's sync account in secure storage under "qb.syncSession", beside the vault and
// independent of its master password. Nothing is cached: every read goes to the store.
// Synchronous; the app calls it on the serial vault worker.
class SyncSessionStore {
public:
    static constexpr const char* storageKey = "qb.syncSession";

    explicit SyncSessionStore(SecureKeyValueStore& store) : _store(store) {}

    // nullopt when nothing is stored. A stored value that is not a valid account throws
    // FormatException and stays as it is; failures of the store propagate unchanged.
    std::optional<SyncAccount> readAccount() const;
    // Replaces any earlier account.
    void writeAccount(const SyncAccount& account);
    // Removing an absent account succeeds.
    void clear();

private:
    SecureKeyValueStore& _store;
};

}  // namespace nimbral
