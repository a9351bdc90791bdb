// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/crypto/VaultCryptoFactory.h"

#include "core/crypto/SodiumVaultCrypto.h"
#include "core/crypto/UnavailableVaultCrypto.h"

#include <exception>

namespace nimbral {

std::unique_ptr<VaultCrypto> makeVaultCrypto(const ProductionCryptoConfig& config,
                                             const QString& libraryName) {
    try {
        return std::make_unique<SodiumVaultCrypto>(SodiumLibrary::load(libraryName), config);
    } catch (const std::exception&) {
        return std::make_unique<UnavailableVaultCrypto>();
    }
}

}  // namespace nimbral
