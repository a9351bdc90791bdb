// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/crypto/ChatIdentity.h"
#include "core/crypto/EncryptedVaultBundle.h"
#include "core/models/Vault.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace nimbral {

// Encryption of the vault, the biometric vault key package and chat payloads.
//
// Synchronous and not thread-safe: the app calls it from its one serial worker. Texts
// (passwords, recovery keys) are used as their UTF-8 bytes exactly as given, never trimmed or
// normalised. An absent or empty recovery key means "no recovery package". Failures are
// exceptions: SodiumVaultCryptoException with a code, SodiumDecryptionException when
// libsodium rejects a ciphertext (wrong password, key or label, altered bytes),
// FormatException for malformed input, VaultCryptoUnavailableException without libsodium.
class VaultCrypto {
public:
    virtual ~VaultCrypto() = default;

    // A new vault key, which becomes the current vault key, wrapped under the master password
    // and, when given, the recovery key.
    virtual EncryptedVaultBundle createVault(const QString& masterPassword,
                                             const std::optional<QString>& recoveryKey,
                                             const Vault& vault) = 0;
    virtual Vault unlockWithMasterPassword(const EncryptedVaultBundle& bundle,
                                           const QString& masterPassword) = 0;
    virtual Vault unlockWithRecoveryKey(const EncryptedVaultBundle& bundle,
                                        const QString& recoveryKey) = 0;
    // The same, for a bundle as stored (its JSON text): the same vault, the same checks and
    // errors, parse errors first. An implementation may read the vault's ciphertext straight from
    // the text instead of from a copy of it in the bundle.
    virtual Vault unlockTextWithMasterPassword(QByteArrayView bundleText,
                                               const QString& masterPassword) {
        return unlockWithMasterPassword(EncryptedVaultBundle::fromJsonText(bundleText),
                                        masterPassword);
    }
    virtual Vault unlockTextWithRecoveryKey(QByteArrayView bundleText, const QString& recoveryKey) {
        return unlockWithRecoveryKey(EncryptedVaultBundle::fromJsonText(bundleText), recoveryKey);
    }
    // Opens a bundle of the same vault (from another device) with the current vault key.
    virtual Vault unlockWithCurrentVaultKey(const EncryptedVaultBundle& bundle) = 0;
    // Whether the bundle's vault package opens with the current vault key, without reading the
    // vault: false when its ciphertext does not authenticate under that key.
    virtual bool opensWithCurrentVaultKey(const EncryptedVaultBundle& bundle) = 0;
    // A name of the current vault key that tells two keys apart without revealing either: a
    // keyed BLAKE2b of a fixed text, hex. Fails when no vault key is held.
    virtual QString currentVaultKeyId() = 0;
    // The master package with its masterpackage::kAuthenticator set: crypto_auth of
    // masterpackage::authenticatedText(kdf, masterPackage) under a key derived from the current
    // vault key for this use alone. Only a device of this vault can make or check one. Fails when
    // no vault key is held.
    virtual Json authenticatedMasterPackage(const Json& kdf, Json masterPackage) = 0;
    // Whether the package's authenticator is that of this package and kdf under the current vault
    // key; false when it has none or one that is not Base64 of an authenticator.
    virtual bool isAuthenticMasterPackage(const Json& kdf, const Json& masterPackage) = 0;
    // Re-encrypts the vault under the current vault key; everything else of the bundle stays.
    virtual EncryptedVaultBundle updateUnlockedVault(const EncryptedVaultBundle& bundle,
                                                     const Vault& vault) = 0;
    // updateUnlockedVault for a caller that writes the bundle out at once (the save): its JSON
    // goes to writer, the text toJsonText would give. An implementation may encrypt the vault as
    // its JSON is written, so that neither is ever held whole; the writer then sees the failures.
    virtual void writeUpdatedVault(const EncryptedVaultBundle& bundle, const Vault& vault,
                                   CompactJsonWriter& writer) {
        updateUnlockedVault(bundle, vault).writeJson(writer);
    }
    // A completely new bundle (new salt, new nonces) for the current vault key.
    virtual EncryptedVaultBundle rotateMasterPassword(const QString& newMasterPassword,
                                                      const std::optional<QString>& recoveryKey,
                                                      const Vault& vault) = 0;
    // The stored bundle with the current vault key wrapped anew under newMasterPassword (a new
    // salt in "kdf", a new master package); the vault package and the recovery package stay as
    // they are. currentMasterPassword must open the stored master package, and the key it wraps
    // must be the current vault key: SodiumDecryptionException when the password is wrong,
    // SodiumVaultCryptoException "VAULT_KEY_MISMATCH" when the package wraps another key.
    virtual EncryptedVaultBundle changeMasterPassword(const EncryptedVaultBundle& stored,
                                                      const QString& currentMasterPassword,
                                                      const QString& newMasterPassword) = 0;

    // The package text holds the vault key in the clear: it belongs in secure storage only.
    virtual QString createBiometricVaultKeyPackage() = 0;
    virtual Vault unlockWithBiometricVaultKeyPackage(const EncryptedVaultBundle& bundle,
                                                     const QString& packageText) = 0;
    // The same for a bundle as stored (see unlockTextWithMasterPassword).
    virtual Vault unlockTextWithBiometricVaultKeyPackage(QByteArrayView bundleText,
                                                         const QString& packageText) {
        return unlockWithBiometricVaultKeyPackage(EncryptedVaultBundle::fromJsonText(bundleText),
                                                  packageText);
    }

    virtual ChatIdentity createChatIdentity() = 0;
    // Sealed box of the plaintext's UTF-8 bytes to the recipient's public key, in Base64.
    virtual QString encryptChatPayload(const QString& plaintext,
                                       const QString& recipientPublicKey) = 0;
    virtual QString decryptChatPayload(const QString& sealedPayload, const QString& privateKey) = 0;

    // An attached file's content is a secret of the vault: it goes to and from the standard
    // padded Base64 the vault keeps through the constant-time codec. Encoding wipes the given
    // bytes when nothing else shares them; decoding throws FormatException for text that is not
    // valid Base64.
    virtual QByteArray encodeAttachmentData(QByteArray bytes) = 0;
    virtual QByteArray decodeAttachmentData(const QByteArray& base64Data) = 0;
};

}  // namespace nimbral
