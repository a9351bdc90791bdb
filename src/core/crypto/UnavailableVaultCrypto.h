// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/crypto/VaultCrypto.h"

namespace nimbral {

// Takes the place of SodiumVaultCrypto when libsodium cannot be loaded: every operation throws
// VaultCryptoUnavailableException at once.
class UnavailableVaultCrypto final : public VaultCrypto {
public:
    EncryptedVaultBundle createVault(const QString& masterPassword,
                                     const std::optional<QString>& recoveryKey,
                                     const Vault& vault) override;
    Vault unlockWithMasterPassword(const EncryptedVaultBundle& bundle,
                                   const QString& masterPassword) override;
    Vault unlockWithRecoveryKey(const EncryptedVaultBundle& bundle,
                                const QString& recoveryKey) override;
    Vault unlockWithCurrentVaultKey(const EncryptedVaultBundle& bundle) override;
    bool opensWithCurrentVaultKey(const EncryptedVaultBundle& bundle) override;
    QString currentVaultKeyId() override;
    Json authenticatedMasterPackage(const Json& kdf, Json masterPackage) override;
    bool isAuthenticMasterPackage(const Json& kdf, const Json& masterPackage) override;
    EncryptedVaultBundle updateUnlockedVault(const EncryptedVaultBundle& bundle,
                                             const Vault& vault) override;
    EncryptedVaultBundle rotateMasterPassword(const QString& newMasterPassword,
                                              const std::optional<QString>& recoveryKey,
                                              const Vault& vault) override;
    EncryptedVaultBundle changeMasterPassword(const EncryptedVaultBundle& stored,
                                              const QString& currentMasterPassword,
                                              const QString& newMasterPassword) override;
    QString createBiometricVaultKeyPackage() override;
    Vault unlockWithBiometricVaultKeyPackage(const EncryptedVaultBundle& bundle,
                                             const QString& packageText) override;
    ChatIdentity createChatIdentity() override;
    QString encryptChatPayload(const QString& plaintext,
                               const QString& recipientPublicKey) override;
    QString decryptChatPayload(const QString& sealedPayload, const QString& privateKey) override;
    QByteArray encodeAttachmentData(QByteArray bytes) override;
    QByteArray decodeAttachmentData(const QByteArray& base64Data) override;
};

}  // namespace nimbral
