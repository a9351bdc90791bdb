// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/crypto/EncryptedVaultBundle.h"
#include "core/crypto/VaultCrypto.h"
#include "core/models/Clock.h"
#include "core/models/Vault.h"
#include "core/storage/VaultStorage.h"
#include "core/vault/VaultRepositoryException.h"

#include <QString>

#include <optional>

namespace nimbral {

// The one entry point through which the screens and sync work on the vault: it fetches the
// stored bundle, has the crypto open, re-encrypt or re-key it, and stores the result. It also
// writes and reads the encrypted backup. Synchronous and not thread-safe: the app runs it on the
// vault worker. Failures of the storage and the crypto propagate unchanged.
class VaultRepository {
public:
    VaultRepository(VaultStorage& storage, VaultCrypto& crypto, Clock now = localClock());

    EncryptedVaultBundle requireLocalVault();
    bool hasLocalVault();
    // An unreachable secure store counts as "no package", so the vault still opens by password.
    bool hasBiometricUnlockPackage();

    Vault createEmptyVault(const QString& masterPassword,
                           const std::optional<QString>& recoveryKey);
    Vault unlockWithMasterPassword(const QString& masterPassword);
    Vault unlockWithRecoveryKey(const QString& recoveryKey);
    Vault unlockWithBiometricPackage();
    Vault unlockEncryptedVaultWithCurrentKey(const EncryptedVaultBundle& bundle);
    // Whether the bundle is this vault: its vault package opens with the current vault key.
    bool opensWithCurrentKey(const EncryptedVaultBundle& bundle);
    // The current vault key's id (VaultCrypto::currentVaultKeyId).
    QString currentVaultKeyId();
    // Gives the vault as stored, stamped with the time of the change. The new master package is
    // the change after the stored one (masterpackage::nextChange), authenticated under the vault
    // key, so that sync carries it to every device.
    Vault rotateMasterPassword(const Vault& vault, const QString& newMasterPassword,
                               const std::optional<QString>& recoveryKey);
    // Saves the vault (as saveVault) with the current vault key wrapped under newMasterPassword
    // instead of the stored master password, which currentMasterPassword must be; the recovery
    // package, the vault key and so the biometric package stay. One write: when anything fails
    // (SodiumDecryptionException for a wrong current password) the stored vault is unchanged.
    Vault changeMasterPassword(const Vault& vault, const QString& currentMasterPassword,
                               const QString& newMasterPassword);
    Vault saveVault(const Vault& vault);
    // saveVault for a vault merged with a cloud version: when the cloud bundle's master package
    // is a later change than the stored one (masterpackage::isLaterChange), wraps this vault's
    // key (its vaultKeyId is the current key's) and its authenticator verifies under that key
    // (VaultCrypto::isAuthenticMasterPackage), it is stored with its "kdf" in place of the
    // stored ones, and masterPasswordChangedElsewhere() holds until the next unlock. Otherwise
    // the stored packages stay, so no older package ever replaces a newer one.
    Vault saveMergedVault(const Vault& vault, const EncryptedVaultBundle& cloud);
    // Whether a merge stored another device's master password since the last unlock here. An
    // unreachable secure store counts as no.
    bool masterPasswordChangedElsewhere();
    void replaceEncryptedVault(const EncryptedVaultBundle& bundle);
    // As replaceEncryptedVault, keeping a copy of the vault it replaces beside it (named with the
    // local time); gives the copy's path, or nothing when there was no vault to keep.
    std::optional<QString> replaceEncryptedVaultKeepingCurrent(const EncryptedVaultBundle& bundle);

    void enableBiometricUnlock();
    void disableBiometricUnlock();

    ChatIdentity createChatIdentity();
    QString encryptChatPayload(const QString& plaintext, const QString& recipientPublicKey);
    QString decryptChatPayload(const QString& sealedPayload, const QString& ownPrivateKey);

    // An attached file's bytes to and from the vault's Base64 text (the crypto's codec).
    QByteArray encodeAttachmentData(QByteArray bytes);
    QByteArray decodeAttachmentData(const QByteArray& base64Data);

    // The stored bundle wrapped as backup text; pending changes must be saved first.
    QString exportEncryptedBackup();
    // Replaces the stored vault with the backup's bundle, keeping the replaced vault file beside
    // it as "vault-replaced-<time>.json", and switches biometric unlock off. Fails
    // only before the bundle is stored: once it is, the import has happened, even when biometric
    // unlock cannot be switched off (a store that cannot be reached).
    void importEncryptedBackup(const QString& text);

private:
    // Copies the stored vault file beside it before a replacement; gives the copy's path.
    std::optional<QString> keepCurrentVault();
    QByteArray requireLocalVaultText();
    // The vault as stored, its key packages and settings those of `keys`.
    Vault storeWithKeys(const Vault& vault, const EncryptedVaultBundle& keys);
    // An unlock worked: the change made elsewhere has been told.
    void forgetChangeElsewhere();

    VaultStorage& _storage;
    VaultCrypto& _crypto;
    Clock _now;
};

}  // namespace nimbral
