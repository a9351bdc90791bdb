// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/crypto/EncryptedVaultBundle.h"
#include "core/models/Vault.h"
#include "core/sync/SyncAccount.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace nimbral {

// What the sync flows ask of the vault core and of the device's stored sync state, as tasks the
// UI thread awaits. The production form (CoreSyncBackend) runs every call on the serial vault
// worker, so a replacement of the stored vault is ordered after any save submitted before it;
// tests script it. Failures arrive as the core's own exceptions.
class SyncBackend {
public:
    virtual ~SyncBackend() = default;

    virtual QCoro::Task<std::optional<SyncAccount>> readAccount() = 0;
    virtual QCoro::Task<> writeAccount(SyncAccount account) = 0;
    virtual QCoro::Task<> clearAccount() = 0;

    // The address of the last successful connect, if any.
    virtual QCoro::Task<std::optional<QString>> readServerAddress() = 0;
    virtual QCoro::Task<> writeServerAddress(QString address) = 0;

    virtual QCoro::Task<bool> hasLocalVault() = 0;
    // The stored bundle; fails with "NO_LOCAL_VAULT" when there is none.
    virtual QCoro::Task<EncryptedVaultBundle> requireLocalVault() = 0;
    // Opens a bundle with the open vault's key (the same vault on another device).
    virtual QCoro::Task<Vault> unlockEncryptedVaultWithCurrentKey(EncryptedVaultBundle bundle) = 0;
    // Whether the bundle's vault package opens with the open vault's key (its text is not read).
    virtual QCoro::Task<bool> opensWithCurrentKey(EncryptedVaultBundle bundle) = 0;
    // Stores a bundle as the local vault without opening it. While a vault is open only its
    // saver replaces the stored vault (VaultSaver::replaceStored).
    virtual QCoro::Task<> replaceEncryptedVault(EncryptedVaultBundle bundle) = 0;
    // The same, keeping the vault it replaces beside it; gives the kept copy's path.
    virtual QCoro::Task<std::optional<QString>> replaceEncryptedVaultKeepingCurrent(
        EncryptedVaultBundle bundle) = 0;

    // Remembers which stored bundle this device last exchanged with the cloud (uploaded or
    // downloaded), so that local changes not yet uploaded are known even after a restart.
    virtual QCoro::Task<> rememberSyncedVault(EncryptedVaultBundle bundle) = 0;
    // Whether the stored vault differs from the one last exchanged with the cloud; true when
    // that is not known.
    virtual QCoro::Task<bool> localVaultChangedSinceSync() = 0;
    // Whether the last exchange with the cloud was made under the open vault's key: then the
    // cloud's version the account names is this vault's, and an upload on top of it needs no
    // check. False when that is not known.
    virtual QCoro::Task<bool> syncedUnderCurrentKey() = 0;

protected:
    SyncBackend() = default;
    SyncBackend(const SyncBackend&) = default;
    SyncBackend& operator=(const SyncBackend&) = default;
};

}  // namespace nimbral
