// Fixtures made by an independent implementation of the formats, with production Argon2id
// parameters (each master password derivation takes about 0.4 s).
#include "CryptoTestSupport.h"
#include "core/crypto/VaultCryptoExceptions.h"
#include "core/json/JsonFields.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

namespace nimbral {
namespace {

const QString kMasterPassword = QStringLiteral("корректная лошадь 🐴 battery");
const QString kRecoveryKey = QStringLiteral("Recovery Key 2025");

TEST(InteropTest, ReferenceBundleOpensWithMasterPasswordAndWritesTheVaultBackByteForByte) {
    auto crypto = test::makeProductionCrypto();
    const Vault vault = crypto->unlockWithMasterPassword(
        test::readBundleFixture("reference-bundle.json"), kMasterPassword);
    EXPECT_EQ(vault.toJsonText(), test::readFixture("reference-vault.json"));
}

TEST(InteropTest, ReferenceBundleOpensWithRecoveryKeyAndGivesTheReferenceBiometricPackage) {
    auto crypto = test::makeProductionCrypto();
    const Vault vault = crypto->unlockWithRecoveryKey(
        test::readBundleFixture("reference-bundle.json"), kRecoveryKey);
    EXPECT_EQ(vault.toJsonText(), test::readFixture("reference-vault.json"));
    // The package of the same vault key is the same text, byte for byte.
    EXPECT_EQ(crypto->createBiometricVaultKeyPackage().toUtf8(),
              test::readFixture("reference-biometric-package.json").trimmed());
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

TEST(InteropTest, ReferenceBiometricPackageUnlocksTheReferenceBundle) {
    auto crypto = test::makeProductionCrypto();
    const QString package =
        QString::fromUtf8(test::readFixture("reference-biometric-package.json").trimmed());
    const Vault vault = crypto->unlockWithBiometricVaultKeyPackage(
        test::readBundleFixture("reference-bundle.json"), package);
    EXPECT_EQ(vault.toJsonText(), test::readFixture("reference-vault.json"));
    EXPECT_TRUE(crypto->hasCurrentVaultKey());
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
