// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <stdexcept>
#include <string>

namespace nimbral {

// A failure of the vault crypto protocol with its code, e.g. "UNSUPPORTED_BUNDLE".
class SodiumVaultCryptoException : public std::runtime_error {
public:
    explicit SodiumVaultCryptoException(const std::string& code)
        : std::runtime_error("SodiumVaultCryptoException(" + code + ")"), _code(code) {}

    QString code() const { return QString::fromStdString(_code); }

private:
    std::string _code;
};

// libsodium rejected a ciphertext: wrong key, wrong additional data or altered bytes. Wrong
// passwords and recovery keys end here too; the protocol gives this failure no code.
class SodiumDecryptionException : public std::runtime_error {
public:
    explicit SodiumDecryptionException(const std::string& what)
        : std::runtime_error("SodiumDecryptionException: " + what) {}
};

// A libsodium operation other than decryption failed (key derivation out of memory).
class SodiumOperationException : public std::runtime_error {
public:
    explicit SodiumOperationException(const std::string& what)
        : std::runtime_error("SodiumOperationException: " + what) {}
};

// The crypto is not available because libsodium could not be loaded.
class VaultCryptoUnavailableException : public std::runtime_error {
public:
    VaultCryptoUnavailableException()
        : std::runtime_error("Production VaultCrypto adapter is not configured") {}
};

namespace cryptocode {
inline constexpr const char* kUnsupportedBundle = "UNSUPPORTED_BUNDLE";
inline constexpr const char* kUnsupportedKdf = "UNSUPPORTED_KDF";
inline constexpr const char* kUnsupportedCipher = "UNSUPPORTED_CIPHER";
inline constexpr const char* kVaultKeyNotUnlocked = "VAULT_KEY_NOT_UNLOCKED";
inline constexpr const char* kRecoveryNotEnabled = "RECOVERY_NOT_ENABLED";
// A master package that the typed password opens wraps a key other than the open vault's.
inline constexpr const char* kVaultKeyMismatch = "VAULT_KEY_MISMATCH";
inline constexpr const char* kUnsupportedBiometricPackage = "UNSUPPORTED_BIOMETRIC_PACKAGE";
inline constexpr const char* kBiometricPackagePurposeMismatch =
    "BIOMETRIC_PACKAGE_PURPOSE_MISMATCH";
}  // namespace cryptocode

}  // namespace nimbral
