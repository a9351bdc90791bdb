// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/crypto/ProductionCryptoConfig.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/crypto/VaultCrypto.h"

#include <QString>

#include <memory>

namespace nimbral {

// SodiumVaultCrypto over the named libsodium, or UnavailableVaultCrypto when the library cannot
// be loaded or initialised for any reason.
std::unique_ptr<VaultCrypto> makeVaultCrypto(
    const ProductionCryptoConfig& config = {},
    const QString& libraryName = SodiumLibrary::defaultName());

}  // namespace nimbral
