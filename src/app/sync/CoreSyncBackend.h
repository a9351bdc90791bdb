// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/sync/SyncBackend.h"

namespace nimbral {

class AsyncVaultRepository;
class SecureKeyValueStore;
class SyncSessionStore;

// The sync flows' calls into the core: the repository, the session store and the secure store,
// each call on the serial vault worker.
class CoreSyncBackend final : public SyncBackend {
public:
    // Where the marker of the last vault exchanged with the cloud is kept: the vault package's
    // nonce, which every save renews.
    static constexpr const char* syncedVaultKey = "qb.syncedVaultNonce";
    // Beside it, the id of the vault key it was exchanged under (never the key itself).
    static constexpr const char* syncedVaultKeyIdKey = "qb.syncedVaultKeyId";

    // The stores are used only on the repository's worker.
    CoreSyncBackend(AsyncVaultRepository& repository, SyncSessionStore& sessions,
                    SecureKeyValueStore& store)
        : _repository(repository), _sessions(sessions), _store(store) {}

    QCoro::Task<std::optional<SyncAccount>> readAccount() override;
    QCoro::Task<> writeAccount(SyncAccount account) override;
    QCoro::Task<> clearAccount() override;
    QCoro::Task<std::optional<QString>> readServerAddress() override;
    QCoro::Task<> writeServerAddress(QString address) override;
    QCoro::Task<bool> hasLocalVault() override;
    QCoro::Task<EncryptedVaultBundle> requireLocalVault() override;
    QCoro::Task<Vault> unlockEncryptedVaultWithCurrentKey(EncryptedVaultBundle bundle) override;
    QCoro::Task<bool> opensWithCurrentKey(EncryptedVaultBundle bundle) override;
    QCoro::Task<> replaceEncryptedVault(EncryptedVaultBundle bundle) override;
    QCoro::Task<std::optional<QString>> replaceEncryptedVaultKeepingCurrent(
        EncryptedVaultBundle bundle) override;
    QCoro::Task<> rememberSyncedVault(EncryptedVaultBundle bundle) override;
    QCoro::Task<bool> localVaultChangedSinceSync() override;
    QCoro::Task<bool> syncedUnderCurrentKey() override;

private:
    AsyncVaultRepository& _repository;
    SyncSessionStore& _sessions;
    SecureKeyValueStore& _store;
};

}  // namespace nimbral
