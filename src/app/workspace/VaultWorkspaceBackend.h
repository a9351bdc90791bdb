// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/attachments/AttachmentCodec.h"
#include "core/crypto/EncryptedVaultBundle.h"
#include "core/models/Vault.h"

#include <QCoro/QCoroTask>

namespace nimbral {

// What the open vault's states ask of the vault core, as tasks the UI thread awaits. The
// production form (CoreWorkspaceBackend) runs every call on the serial vault worker; tests script
// it. Failures arrive as the core's own exceptions.
class VaultWorkspaceBackend : public AttachmentCodec {
public:
    // Encrypts the vault under the current vault key and stores it; gives the stored copy, whose
    // updatedAt is the time of the save.
    virtual QCoro::Task<Vault> saveVault(Vault vault) = 0;
    // saveVault for a vault merged with a cloud version: the cloud bundle's master package is
    // stored instead of this device's when it is a later change of this vault's key
    // (VaultRepository::saveMergedVault). Only the bundle's key packages are read.
    virtual QCoro::Task<Vault> saveMergedVault(Vault vault, EncryptedVaultBundle cloud) = 0;
    // saveVault with the vault key wrapped under newMasterPassword instead of the stored master
    // password, which currentMasterPassword must be (SodiumDecryptionException when it is not;
    // nothing is stored then).
    virtual QCoro::Task<Vault> changeMasterPassword(Vault vault, QString currentMasterPassword,
                                                    QString newMasterPassword) = 0;
};

}  // namespace nimbral
