// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CryptoTestSupport.h"
#include "core/crypto/VaultCryptoExceptions.h"
#include "core/json/Base64Codec.h"
#include "core/json/FormatException.h"
#include "core/json/JsonFields.h"

#include <gtest/gtest.h>

#include <functional>

namespace nimbral {
namespace {

const QString kPassword = QStringLiteral("pw");

std::string payloadText(const Json& inner) {
    return base64::encode(QByteArray::fromStdString(inner.dump()));
}

class BiometricPackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        crypto = test::makeCheapCrypto();
        bundle = crypto->createVault(kPassword, std::nullopt, vault);
        package = crypto->createBiometricVaultKeyPackage();
        outer = json::parse(package.toUtf8());
        inner = json::parse(base64::decode(outer["payload"].get<std::string>()));
    }

    // The code of the coded failure, "format" for a FormatException, "decryption" for a
    // SodiumDecryptionException, "ok" for success.
    QString unlockOutcome(const QString& text) {
        auto fresh = test::makeCheapCrypto();
        try {
            EXPECT_EQ(fresh->unlockWithBiometricVaultKeyPackage(bundle, text), vault);
            return QStringLiteral("ok");
        } catch (const SodiumVaultCryptoException& e) {
            return e.code();
        } catch (const FormatException&) {
            return QStringLiteral("format");
        } catch (const SodiumDecryptionException&) {
            return QStringLiteral("decryption");
        }
    }

    const Vault vault = test::sampleVault();
    std::unique_ptr<SodiumVaultCrypto> crypto;
    EncryptedVaultBundle bundle;
    QString package;
    Json outer;
    Json inner;
};

TEST_F(BiometricPackageTest, HasTheTwoLevelShape) {
    EXPECT_EQ(package.toStdString(),
              R"({"version":1,"alg":"platform-secure-storage-vault-key","payload":")" +
                  outer["payload"].get<std::string>() + R"("})");
    const std::string keyText = inner["vaultKey"];
    EXPECT_EQ(keyText.size(), 44u);
    EXPECT_EQ(inner.dump(),
              R"({"version":1,"purpose":"qb:v3:biometricVaultKeyPackage","vaultKey":")" + keyText +
                  R"("})");
}

TEST_F(BiometricPackageTest, OpensTheVaultAndSurvivesRotation) {
    EXPECT_EQ(unlockOutcome(package), QStringLiteral("ok"));
    crypto->rotateMasterPassword(QStringLiteral("new"), std::nullopt, vault);
    bundle = crypto->rotateMasterPassword(QStringLiteral("new"), std::nullopt, vault);
    EXPECT_EQ(unlockOutcome(package), QStringLiteral("ok"));
    // The unlock makes the package's key current.
    auto fresh = test::makeCheapCrypto();
    fresh->unlockWithBiometricVaultKeyPackage(bundle, package);
    EXPECT_EQ(fresh->unlockWithCurrentVaultKey(bundle), vault);
}

TEST_F(BiometricPackageTest, VariantsAndTheirOutcomes) {
    const auto withOuter = [&](const std::function<void(Json&)>& change) {
        Json changed = outer;
        change(changed);
        return QString::fromStdString(changed.dump());
    };
    const auto withInner = [&](const std::function<void(Json&)>& change) {
        Json changed = inner;
        change(changed);
        return withOuter([&](Json& o) { o["payload"] = payloadText(changed); });
    };
    Json otherKey = inner;
    otherKey["vaultKey"] = base64::encode(test::sodium()->randomBytes(32));
    const std::pair<QString, QString> cases[] = {
        {withInner([](Json& i) { i["version"] = 2; }), "ok"},  // inner version not examined
        {withInner([](Json& i) { i.erase("version"); }), "ok"},
        {withOuter([](Json& o) { o["version"] = "1"; }), "UNSUPPORTED_BIOMETRIC_PACKAGE"},
        {withOuter([](Json& o) { o["version"] = 2; }), "UNSUPPORTED_BIOMETRIC_PACKAGE"},
        {withOuter([](Json& o) { o.erase("version"); }), "UNSUPPORTED_BIOMETRIC_PACKAGE"},
        {withOuter([](Json& o) { o["alg"] = "other"; }), "UNSUPPORTED_BIOMETRIC_PACKAGE"},
        {withOuter([](Json& o) { o.erase("alg"); }), "UNSUPPORTED_BIOMETRIC_PACKAGE"},
        {withInner([](Json& i) { i["purpose"] = "qb:v3:other"; }),
         "BIOMETRIC_PACKAGE_PURPOSE_MISMATCH"},
        {withInner([](Json& i) { i.erase("purpose"); }), "BIOMETRIC_PACKAGE_PURPOSE_MISMATCH"},
        {"not json", "format"},
        {"[1]", "format"},
        {withOuter([](Json& o) { o["payload"] = "%%%%"; }), "format"},
        {withOuter([](Json& o) { o.erase("payload"); }), "format"},
        {withOuter([](Json& o) { o["payload"] = base64::encode("not json"); }), "format"},
        {withOuter([](Json& o) { o["payload"] = base64::encode("\"\xC3\""); }), "format"},
        {withInner([](Json& i) { i.erase("vaultKey"); }), "format"},
        {withInner([](Json& i) { i["vaultKey"] = 5; }), "format"},
        {withInner([](Json& i) { i["vaultKey"] = base64::encode(QByteArray(31, 'k')); }), "format"},
        {withOuter([&](Json& o) { o["payload"] = payloadText(otherKey); }), "decryption"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(unlockOutcome(text), expected) << text.toStdString();
    }
}

// A package whose key does not open the vault package leaves the current vault key alone, so a
// stale package cannot make later saves encrypt under a key that nothing wraps.
TEST_F(BiometricPackageTest, KeyBecomesCurrentOnlyWhenItOpensTheVault) {
    Json otherInner = inner;
    otherInner["vaultKey"] = base64::encode(test::sodium()->randomBytes(32));
    Json otherOuter = outer;
    otherOuter["payload"] = payloadText(otherInner);
    EXPECT_THROW(crypto->unlockWithBiometricVaultKeyPackage(
                     bundle, QString::fromStdString(otherOuter.dump())),
                 SodiumDecryptionException);
    EXPECT_EQ(crypto->unlockWithCurrentVaultKey(bundle), vault);
    EXPECT_THROW(crypto->unlockWithBiometricVaultKeyPackage(bundle, "{}"),
                 SodiumVaultCryptoException);
    EXPECT_EQ(crypto->unlockWithCurrentVaultKey(bundle), vault);

    auto fresh = test::makeCheapCrypto();
    EXPECT_THROW(fresh->unlockWithBiometricVaultKeyPackage(
                     bundle, QString::fromStdString(otherOuter.dump())),
                 SodiumDecryptionException);
    EXPECT_FALSE(fresh->hasCurrentVaultKey());
    fresh->unlockWithBiometricVaultKeyPackage(bundle, package);
    EXPECT_EQ(fresh->unlockWithCurrentVaultKey(bundle), vault);
}

}  // namespace
}  // namespace nimbral
