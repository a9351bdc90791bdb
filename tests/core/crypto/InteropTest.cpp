// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Fixtures made by an independent implementation of the formats, with production Argon2id
// parameters (each master password derivation takes about 0.4 s).
#include "CryptoTestSupport.h"
#include "core/crypto/VaultCryptoExceptions.h"
#include "core/json/JsonFields.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace nimbral {
namespace {

const QString kMasterPassword = QStringLiteral("корректная лошадь 🐴 battery");
const QString kRecoveryKey = QStringLiteral("Recovery Key 2025");

// Each way in (master password, recovery key, biometric package) gives the reference vault,
// written back byte for byte, and the same vault key: its package is the reference package,
// byte for byte.
TEST(InteropTest, EveryUnlockPathOpensTheReferenceBundleToTheReferenceVault) {
    const QString biometricPackage =
        QString::fromUtf8(test::readFixture("reference-biometric-package.json").trimmed());
    using Unlock = std::function<Vault(SodiumVaultCrypto&, const EncryptedVaultBundle&)>;
    const std::pair<const char*, Unlock> paths[] = {
        {"master password",
         [](SodiumVaultCrypto& crypto, const EncryptedVaultBundle& bundle) {
             return crypto.unlockWithMasterPassword(bundle, kMasterPassword);
         }},
        {"recovery key",
         [](SodiumVaultCrypto& crypto, const EncryptedVaultBundle& bundle) {
             return crypto.unlockWithRecoveryKey(bundle, kRecoveryKey);
         }},
        {"biometric package",
         [&biometricPackage](SodiumVaultCrypto& crypto, const EncryptedVaultBundle& bundle) {
             return crypto.unlockWithBiometricVaultKeyPackage(bundle, biometricPackage);
         }},
    };
    for (const auto& [name, unlock] : paths) {
        SCOPED_TRACE(name);
        auto crypto = test::makeProductionCrypto();
        const Vault vault = unlock(*crypto, test::readBundleFixture("reference-bundle.json"));
        EXPECT_EQ(vault.toJsonText(), test::readFixture("reference-vault.json"));
        EXPECT_TRUE(crypto->hasCurrentVaultKey());
        EXPECT_EQ(crypto->createBiometricVaultKeyPackage(), biometricPackage);
    }
}

TEST(InteropTest, ReferenceBundleWithoutRecoveryOpensWithItsPasswordOnly) {
    auto crypto = test::makeProductionCrypto();
    const EncryptedVaultBundle bundle =
        test::readBundleFixture("reference-bundle-no-recovery.json");
    EXPECT_EQ(bundle.recoveryPackage, nullptr);
    try {
        crypto->unlockWithRecoveryKey(bundle, kRecoveryKey);
        FAIL() << "recovery unlock succeeded";
    } catch (const SodiumVaultCryptoException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("RECOVERY_NOT_ENABLED"));
    }
    const Vault vault = crypto->unlockWithMasterPassword(bundle, QStringLiteral("1234"));
    EXPECT_EQ(vault.toJsonText(), test::readFixture("reference-vault.json"));
}

TEST(InteropTest, ReferenceChatEnvelopeOpensWithItsPrivateKey) {
    auto crypto = test::makeCheapCrypto();
    const Json chat = test::readJsonFixture("reference-chat.json");
    const Json envelope = json::parse(QByteArray::fromStdString(chat["encryptedPayload"]));
    ASSERT_EQ(envelope["version"], 2);
    ASSERT_EQ(envelope["alg"], "x25519-sealed-box");
    const QString plain = crypto->decryptChatPayload(json::toQString(envelope["ciphertext"]),
                                                     json::toQString(chat["privateKey"]));
    EXPECT_EQ(plain, json::toQString(chat["plainPayload"]));

    // And a payload sealed here to the fixture's public key opens with its private key.
    const QString sealed =
        crypto->encryptChatPayload(QStringLiteral("Ответ ✅"), json::toQString(chat["publicKey"]));
    EXPECT_EQ(crypto->decryptChatPayload(sealed, json::toQString(chat["privateKey"])),
              QStringLiteral("Ответ ✅"));
}

TEST(InteropTest, ReferenceBundlesReadAndWriteBackByteForByte) {
    for (const char* name : {"reference-bundle.json", "reference-bundle-no-recovery.json"}) {
        const QByteArray text = test::readFixture(name).trimmed();
        EXPECT_EQ(EncryptedVaultBundle::fromJsonText(text).toJsonText(), text) << name;
    }
}

// Production parameters end to end: create, then open with password and recovery key in a
// fresh crypto, as on another device.
TEST(InteropTest, ProductionParametersCreateAndOpen) {
    auto creator = test::makeProductionCrypto();
    const Vault vault = test::sampleVault();
    const EncryptedVaultBundle bundle = creator->createVault(kMasterPassword, kRecoveryKey, vault);
    const Json kdf = *bundle.kdf;
    EXPECT_EQ(kdf["params"].dump(), R"({"memoryKiB":131072,"iterations":3,"parallelism":1})");

    auto opener = test::makeProductionCrypto();
    const EncryptedVaultBundle reread = EncryptedVaultBundle::fromJsonText(bundle.toJsonText());
    EXPECT_EQ(opener->unlockWithMasterPassword(reread, kMasterPassword), vault);
    EXPECT_EQ(opener->unlockWithRecoveryKey(reread, kRecoveryKey), vault);
}

}  // namespace
}  // namespace nimbral
