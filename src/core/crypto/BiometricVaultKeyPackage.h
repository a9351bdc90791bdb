// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/crypto/GuardedBytes.h"
#include "core/crypto/SodiumLibrary.h"

#include <QString>

#include <memory>

// The biometric vault key package: {"version":1,"alg":"platform-secure-storage-vault-key",
// "payload": Base64 of {"version":1,"purpose":"qb:v3:biometricVaultKeyPackage","vaultKey": Base64
// of the vault key}}. It holds the vault key in the clear, so it belongs in secure storage only;
// every intermediate text is wiped and the key goes through the constant-time codec.
namespace nimbral::biometricpackage {

// The package text for vaultKey.
QString write(const SodiumLibrary& sodium, const GuardedBytes& vaultKey);

// The vault key a package holds, decoded straight into guarded memory. Throws
// SodiumVaultCryptoException (UNSUPPORTED_BIOMETRIC_PACKAGE for another version or alg,
// BIOMETRIC_PACKAGE_PURPOSE_MISMATCH for another purpose) and FormatException for malformed text.
// Nothing here vouches for the key: only the vault package opening with it does.
GuardedBytes readVaultKey(const std::shared_ptr<const SodiumLibrary>& sodium,
                          const QString& packageText);

}  // namespace nimbral::biometricpackage
