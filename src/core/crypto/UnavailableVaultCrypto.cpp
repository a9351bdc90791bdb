// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/crypto/UnavailableVaultCrypto.h"

#include "core/crypto/VaultCryptoExceptions.h"

namespace nimbral {

// Ends every operation it overrides in VaultCryptoUnavailableException, before an argument is
// looked at, which is why the parameters have no names. The class holds no vault key or other
// state, so calls may come in any order and a failed one leaves nothing to undo. The text-based
// unlocks and writeUpdatedVault keep their base class versions, which reach the same exception by
// calling the methods here.
EncryptedVaultBundle UnavailableVaultCrypto::createVault(const QString&,
                                                         const std::optional<QString>&,
                                                         const Vault&) {
    throw VaultCryptoUnavailableException();
}

Vault UnavailableVaultCrypto::unlockWithMasterPassword(const EncryptedVaultBundle&,
                                                       const QString&) {
    throw VaultCryptoUnavailableException();
}

Vault UnavailableVaultCrypto::unlockWithRecoveryKey(const EncryptedVaultBundle&, const QString&) {
    throw VaultCryptoUnavailableException();
}

Vault UnavailableVaultCrypto::unlockWithCurrentVaultKey(const EncryptedVaultBundle&) {
    throw VaultCryptoUnavailableException();
}

// Throws rather than returning false: false means that the ciphertext does not authenticate under
// the current vault key, and nothing has been compared here.
bool UnavailableVaultCrypto::opensWithCurrentVaultKey(const EncryptedVaultBundle&) {
    throw VaultCryptoUnavailableException();
}

QString UnavailableVaultCrypto::currentVaultKeyId() {
    throw VaultCryptoUnavailableException();
}

Json UnavailableVaultCrypto::authenticatedMasterPackage(const Json&, Json) {
    throw VaultCryptoUnavailableException();
}

// False would tell the caller that the authenticator is missing or wrong, so a check that cannot
// be made has to end in the exception.
bool UnavailableVaultCrypto::isAuthenticMasterPackage(const Json&, const Json&) {
    throw VaultCryptoUnavailableException();
}

// The inherited writeUpdatedVault calls this before it uses its writer, so the exception comes
// before any JSON of the bundle is written.
EncryptedVaultBundle UnavailableVaultCrypto::updateUnlockedVault(const EncryptedVaultBundle&,
                                                                 const Vault&) {
    throw VaultCryptoUnavailableException();
}

EncryptedVaultBundle UnavailableVaultCrypto::rotateMasterPassword(const QString&,
                                                                  const std::optional<QString>&,
                                                                  const Vault&) {
    throw VaultCryptoUnavailableException();
}

EncryptedVaultBundle UnavailableVaultCrypto::changeMasterPassword(const EncryptedVaultBundle&,
                                                                  const QString&, const QString&) {
    throw VaultCryptoUnavailableException();
}

QString UnavailableVaultCrypto::createBiometricVaultKeyPackage() {
    throw VaultCryptoUnavailableException();
}

Vault UnavailableVaultCrypto::unlockWithBiometricVaultKeyPackage(const EncryptedVaultBundle&,
                                                                 const QString&) {
    throw VaultCryptoUnavailableException();
}

// Throwing keeps a caller from ever holding an empty ChatIdentity that it could store or publish
// as a real one.
ChatIdentity UnavailableVaultCrypto::createChatIdentity() {
    throw VaultCryptoUnavailableException();
}

QString UnavailableVaultCrypto::encryptChatPayload(const QString&, const QString&) {
    throw VaultCryptoUnavailableException();
}

QString UnavailableVaultCrypto::decryptChatPayload(const QString&, const QString&) {
    throw VaultCryptoUnavailableException();
}

QByteArray UnavailableVaultCrypto::encodeAttachmentData(QByteArray) {
    throw VaultCryptoUnavailableException();
}

// Valid and malformed Base64 end alike here: the text is not examined, so FormatException does not
// come from this method.
QByteArray UnavailableVaultCrypto::decodeAttachmentData(const QByteArray&) {
    throw VaultCryptoUnavailableException();
}

}  // namespace nimbral
