// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/crypto/GuardedBytes.h"
#include "core/crypto/PackageCipher.h"
#include "core/crypto/ProductionCryptoConfig.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/crypto/VaultCrypto.h"

#include <memory>
#include <optional>

namespace nimbral {

// VaultCrypto over libsodium. Keeps the current vault key, the key of the vault last created or
// opened, in guarded memory; create and the unlock operations replace it (freeing the old one),
// nothing else clears it.
//
// Key hierarchy: a random 32-byte vault key encrypts the vault's compact JSON
// (XChaCha20-Poly1305); it is wrapped under the Argon2id master key of the master password and,
// optionally, under the BLAKE2b hash of the recovery key. Every derivation uses the configured
// Argon2id parameters, which are also the ones written into "kdf"; the parameters stored in a
// bundle are never read.
class SodiumVaultCrypto final : public VaultCrypto {
public:
    // Throws std::invalid_argument for Argon2id parameters libsodium cannot honour.
    explicit SodiumVaultCrypto(std::shared_ptr<const SodiumLibrary> sodium,
                               ProductionCryptoConfig config = {});

    EncryptedVaultBundle createVault(const QString& masterPassword,
                                     const std::optional<QString>& recoveryKey,
                                     const Vault& vault) override;
    Vault unlockWithMasterPassword(const EncryptedVaultBundle& bundle,
                                   const QString& masterPassword) override;
    Vault unlockWithRecoveryKey(const EncryptedVaultBundle& bundle,
                                const QString& recoveryKey) override;
    // The vault's ciphertext is decoded from the text where it is, partly while the key is
    // derived (see openVaultTextWithMasterPassword).
    Vault unlockTextWithMasterPassword(QByteArrayView bundleText,
                                       const QString& masterPassword) override;
    Vault unlockTextWithRecoveryKey(QByteArrayView bundleText, const QString& recoveryKey) override;
    Vault unlockWithCurrentVaultKey(const EncryptedVaultBundle& bundle) override;
    bool opensWithCurrentVaultKey(const EncryptedVaultBundle& bundle) override;
    QString currentVaultKeyId() override;
    Json authenticatedMasterPackage(const Json& kdf, Json masterPackage) override;
    bool isAuthenticMasterPackage(const Json& kdf, const Json& masterPackage) override;
    EncryptedVaultBundle updateUnlockedVault(const EncryptedVaultBundle& bundle,
                                             const Vault& vault) override;
    // The vault's JSON is encrypted a piece at a time as it is written, and each piece's
    // ciphertext goes on to writer as Base64 at once: the save holds neither whole.
    void writeUpdatedVault(const EncryptedVaultBundle& bundle, const Vault& vault,
                           CompactJsonWriter& writer) override;
    EncryptedVaultBundle rotateMasterPassword(const QString& newMasterPassword,
                                              const std::optional<QString>& recoveryKey,
                                              const Vault& vault) override;
    EncryptedVaultBundle changeMasterPassword(const EncryptedVaultBundle& stored,
                                              const QString& currentMasterPassword,
                                              const QString& newMasterPassword) override;

    QString createBiometricVaultKeyPackage() override;
    Vault unlockWithBiometricVaultKeyPackage(const EncryptedVaultBundle& bundle,
                                             const QString& packageText) override;
    Vault unlockTextWithBiometricVaultKeyPackage(QByteArrayView bundleText,
                                                 const QString& packageText) override;

    ChatIdentity createChatIdentity() override;
    QString encryptChatPayload(const QString& plaintext,
                               const QString& recipientPublicKey) override;
    QString decryptChatPayload(const QString& sealedPayload, const QString& privateKey) override;
    QByteArray encodeAttachmentData(QByteArray bytes) override;
    QByteArray decodeAttachmentData(const QByteArray& base64Data) override;

    // For a caller that reads a vault file itself and leaves the vault package's ciphertext where
    // it is in the file's text (JsonPullReader::deferStrings), passing that Base64 text here
    // (nullopt when the package holds no text there): the vault key is unwrapped as the unlock
    // operations do, then the text is decoded into one new buffer, consumed told of each piece
    // done with (a mapped file lets go of those pages), and decrypted there; with copy, from
    // copies of the text that it makes. Gives that buffer, the vault JSON, which the caller
    // wipes. The checks, their order and the errors are the unlock operations', and the key
    // becomes current as with them.
    QByteArray openVaultTextWithMasterPassword(const EncryptedVaultBundle& bundle,
                                               const QString& masterPassword,
                                               std::optional<QByteArrayView> ciphertextText,
                                               const package::ConsumedText& consumed = {},
                                               const largebuffers::CopyBytes& copy = {});
    QByteArray openVaultTextWithRecoveryKey(const EncryptedVaultBundle& bundle,
                                            const QString& recoveryKey,
                                            std::optional<QByteArrayView> ciphertextText,
                                            const package::ConsumedText& consumed = {},
                                            const largebuffers::CopyBytes& copy = {});

    // createVault for a caller that writes the new vault file out at once and holds the vault
    // as its JSON text already (the rescue tool): the text is encrypted where it is and the
    // bundle written to writer, the ciphertext's Base64 a chunk at a time, so that the vault's
    // bytes are held once. updatedAt is the vault's.
    void writeNewVault(const QString& masterPassword, const std::optional<QString>& recoveryKey,
                       QByteArray vaultText, const Timestamp& updatedAt, CompactJsonWriter& writer);

    bool hasCurrentVaultKey() const { return !_currentVaultKey.isEmpty(); }
    const ProductionCryptoConfig& config() const { return _config; }
    const SodiumLibrary& sodium() const { return *_sodium; }

private:
    // Every operation that takes a bundle checks its version, model and cipher first.
    static void validate(const EncryptedVaultBundle& bundle);
    GuardedBytes unwrapWithMasterPassword(const EncryptedVaultBundle& bundle,
                                          const QString& masterPassword) const;
    GuardedBytes unwrapWithRecoveryKey(const EncryptedVaultBundle& bundle,
                                       const QString& recoveryKey) const;
    // Decodes the first part of the text on another thread while unwrap derives the key.
    template <typename Unwrap>
    QByteArray openVaultTextWhileUnwrapping(const EncryptedVaultBundle& bundle,
                                            std::optional<QByteArrayView> ciphertextText,
                                            const package::ConsumedText& consumed,
                                            const largebuffers::CopyBytes& copy, Unwrap unwrap);
    GuardedBytes deriveKey(QByteArrayView salt, const QString& password) const;
    GuardedBytes deriveMasterKey(const EncryptedVaultBundle& bundle, const QString& password) const;
    GuardedBytes recoveryKeyHash(const QString& recoveryKey) const;
    // "kdf" with a new salt and the master package of vaultKey under the key it derives.
    void wrapUnderMasterPassword(EncryptedVaultBundle& bundle, const QString& masterPassword,
                                 const GuardedBytes& vaultKey) const;
    // A bundle with the key packages and kdf of a new vault key, without the vault package.
    EncryptedVaultBundle keyPackages(const QString& masterPassword,
                                     const std::optional<QString>& recoveryKey,
                                     const GuardedBytes& vaultKey) const;
    EncryptedVaultBundle buildBundle(const QString& masterPassword,
                                     const std::optional<QString>& recoveryKey, const Vault& vault,
                                     const GuardedBytes& vaultKey) const;
    Json sealVault(const Vault& vault, const GuardedBytes& vaultKey) const;
    Json wrapVaultKey(const GuardedBytes& wrappingKey, const GuardedBytes& vaultKey,
                      const char* label) const;
    QByteArray openVaultText(const EncryptedVaultBundle& bundle,
                             const GuardedBytes& vaultKey) const;
    // Reads the decrypted vault JSON and wipes it.
    Vault readVault(QByteArray text) const;
    // A stored bundle's text read with the vault's ciphertext left in it (see
    // EncryptedVaultBundle::fromJsonTextLeavingCiphertext), opened by open(bundle, ciphertext)
    // into the vault's JSON, which is then read.
    template <typename Open>
    Vault unlockStoredText(QByteArrayView bundleText, Open open);
    Vault decryptVault(const EncryptedVaultBundle& bundle, const GuardedBytes& vaultKey) const;
    Vault adoptVaultKey(const EncryptedVaultBundle& bundle, GuardedBytes vaultKey);
    const GuardedBytes& requireCurrentVaultKey() const;
    QString keyIdOf(const GuardedBytes& vaultKey) const;
    // The key of master packages' authenticators, derived from the current vault key.
    GuardedBytes masterPackageKey() const;

    std::shared_ptr<const SodiumLibrary> _sodium;
    ProductionCryptoConfig _config;
    GuardedBytes _currentVaultKey;
};

}  // namespace nimbral
