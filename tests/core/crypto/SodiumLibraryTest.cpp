// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CryptoTestSupport.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/crypto/SodiumVaultCrypto.h"
#include "core/crypto/UnavailableVaultCrypto.h"
#include "core/crypto/VaultCryptoExceptions.h"
#include "core/crypto/VaultCryptoFactory.h"

#include <gtest/gtest.h>

namespace nimbral {
namespace {

const QString kMissingLibrary = QStringLiteral("libsodium-nimbral-missing.so.99");

TEST(SodiumLibraryTest, LoadsTheDefaultLibraryOncePerProcess) {
    const auto first = SodiumLibrary::load();
    const auto second = SodiumLibrary::load(SodiumLibrary::defaultName());
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(first->randomBytes(32).size(), 32);
    EXPECT_NE(first->randomBytes(32), first->randomBytes(32));
}

// A missing library fails on every attempt and leaves the default instance as it was, so the
// app can fall back to UnavailableVaultCrypto while the rest of the process keeps working.
TEST(SodiumLibraryTest, MissingLibraryFailsWithoutPoisoningTheDefault) {
    const auto before = SodiumLibrary::load();
    EXPECT_THROW(SodiumLibrary::load(kMissingLibrary), SodiumLoadException);
    EXPECT_THROW(SodiumLibrary::load(kMissingLibrary), SodiumLoadException);
    EXPECT_EQ(SodiumLibrary::load().get(), before.get());
}

TEST(SodiumLibraryTest, FactoryFallsBackToUnavailableCrypto) {
    const auto unavailable = makeVaultCrypto(test::cheapConfig(), kMissingLibrary);
    EXPECT_NE(dynamic_cast<UnavailableVaultCrypto*>(unavailable.get()), nullptr);
    EXPECT_THROW(unavailable->createChatIdentity(), VaultCryptoUnavailableException);

    const auto available = makeVaultCrypto(test::cheapConfig());
    ASSERT_NE(dynamic_cast<SodiumVaultCrypto*>(available.get()), nullptr);
    EXPECT_EQ(available->createChatIdentity().publicKey.size(), 44);
}

TEST(SodiumLibraryTest, RejectsArgon2idParametersLibsodiumCannotHonour) {
    const Argon2idParams invalid[] = {
        {.memoryKiB = 4, .iterations = 1, .parallelism = 1},       // below 8 KiB
        {.memoryKiB = 8, .iterations = 0, .parallelism = 1},       // no pass
        {.memoryKiB = 131072, .iterations = 3, .parallelism = 4},  // lanes libsodium lacks
    };
    for (const Argon2idParams& params : invalid) {
        EXPECT_THROW(SodiumVaultCrypto(test::sodium(), ProductionCryptoConfig{params}),
                     std::invalid_argument)
            << params.memoryKiB << " " << params.iterations << " " << params.parallelism;
    }
    EXPECT_EQ(ProductionCryptoConfig{}.argon2idParams,
              (Argon2idParams{.memoryKiB = 131072, .iterations = 3, .parallelism = 1}));
}

}  // namespace
}  // namespace nimbral
