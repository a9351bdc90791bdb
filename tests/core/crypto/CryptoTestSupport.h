// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/crypto/EncryptedVaultBundle.h"
#include "core/crypto/ProductionCryptoConfig.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/crypto/SodiumVaultCrypto.h"
#include "core/json/Json.h"
#include "core/models/Vault.h"

#include <QString>

#include <memory>

namespace nimbral::test {

std::shared_ptr<const SodiumLibrary> sodium();

// Argon2id at libsodium's minimum cost (8 KiB, one pass), so tests that derive keys run fast.
ProductionCryptoConfig cheapConfig();
std::unique_ptr<SodiumVaultCrypto> makeCheapCrypto();
std::unique_ptr<SodiumVaultCrypto> makeProductionCrypto();

// A small vault with Cyrillic text, an emoji, escapes and an attachment.
Vault sampleVault();

// The bundle as a DOM, changed by the caller and read back.
Json bundleDom(const EncryptedVaultBundle& bundle);
EncryptedVaultBundle bundleFromDom(const Json& dom);

// The current vault key of crypto, taken out of its biometric package.
GuardedBytes vaultKeyOf(SodiumVaultCrypto& crypto);

EncryptedVaultBundle readBundleFixture(const QString& name);
Json readJsonFixture(const QString& name);

}  // namespace nimbral::test
