// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CryptoTestSupport.h"
#include "core/crypto/EncryptedVaultBundle.h"
#include "core/json/FormatException.h"
#include "core/json/JsonFields.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbral {
namespace {

Json referenceDom() {
    return test::readJsonFixture("reference-bundle.json");
}

TEST(EncryptedVaultBundleTest, ReadsTheFieldsOfTheReferenceBundle) {
    const EncryptedVaultBundle bundle = test::readBundleFixture("reference-bundle.json");
    EXPECT_EQ(bundle.version, 3);
    EXPECT_EQ(bundle.model, QStringLiteral("libsodium-vault-key-wrapping"));
    EXPECT_EQ(bundle.cipher, QStringLiteral("xchacha20-poly1305"));
    ASSERT_NE(bundle.kdf, nullptr);
    EXPECT_EQ((*bundle.kdf)["salt"], "b/WqlrCY3LumpTaqsj/Pdg==");
    EXPECT_EQ((*bundle.masterPackage)["nonce"], "f47UZRQBLE7ZuqFRuo2vMwImQwUe6kSy");
    ASSERT_NE(bundle.recoveryPackage, nullptr);
    EXPECT_EQ(bundle.updatedAt.toIsoString(), "2025-03-15T18:00:01.000123");
}

TEST(EncryptedVaultBundleTest, ReadingFailsOnMissingKeysAndWrongTypes) {
    struct Case {
        const char* key;
        Json value;  // null with remove = true: the key is left out
        bool remove;
    };
    const Case cases[] = {
        {"version", nullptr, true},
        {"version", "3", false},
        {"version", 3.0, false},
        {"model", nullptr, true},
        {"model", 1, false},
        {"cipher", nullptr, true},
        {"cipher", Json::array(), false},
        {"kdf", "argon2id", false},
        {"vault", nullptr, true},
        {"vault", nullptr, false},
        {"vault", "text", false},
        {"masterPackage", nullptr, true},
        {"masterPackage", Json::array(), false},
        {"recoveryPackage", 1, false},
        {"updatedAt", nullptr, true},
        {"updatedAt", "yesterday", false},
        {"updatedAt", 1741000000, false},
    };
    for (const Case& c : cases) {
        Json dom = referenceDom();
        if (c.remove) {
            dom.erase(c.key);
        } else {
            dom[c.key] = c.value;
        }
        EXPECT_THROW(EncryptedVaultBundle::fromJson(dom), FormatException)
            << c.key << " " << c.value.dump();
        EXPECT_THROW(EncryptedVaultBundle::fromJsonText(QByteArray::fromStdString(dom.dump())),
                     FormatException)
            << c.key << " " << c.value.dump();
    }
    EXPECT_THROW(EncryptedVaultBundle::fromJsonText("[]"), FormatException);
    EXPECT_THROW(EncryptedVaultBundle::fromJsonText("{\"version\":3"), FormatException);
}

// Reading checks types only; values are the operations' business.
TEST(EncryptedVaultBundleTest, ReadingChecksNoValues) {
    Json dom = referenceDom();
    dom["version"] = 2;
    dom["model"] = "other";
    dom.erase("kdf");
    dom["recoveryPackage"] = nullptr;
    dom["vault"] = Json::object();
    const EncryptedVaultBundle bundle = EncryptedVaultBundle::fromJson(dom);
    EXPECT_EQ(bundle.version, 2);
    EXPECT_EQ(bundle.model, QStringLiteral("other"));
    EXPECT_EQ(bundle.kdf, nullptr);
    EXPECT_EQ(bundle.recoveryPackage, nullptr);
}

TEST(EncryptedVaultBundleTest, WritingKeepsUnknownKeysInsideObjectsAndDropsTopLevelOnes) {
    Json dom = referenceDom();
    dom["kdf"]["params"]["futureParam"] = 7;
    dom["kdf"]["note"] = "kept";
    dom["vault"]["extra"] = Json{{"nested", Json::array({1, "two", nullptr, 2.5})}};
    dom["masterPackage"]["hint"] = "\"quoted\"\n";
    dom["recoveryPackage"]["flag"] = true;
    dom["topLevelExtra"] = "dropped";
    const EncryptedVaultBundle bundle = EncryptedVaultBundle::fromJson(dom);
    const Json written = json::parse(bundle.toJsonText());

    dom.erase("topLevelExtra");
    EXPECT_EQ(written.dump(), dom.dump());
    EXPECT_EQ(bundle.toJson().dump(), dom.dump());
}

TEST(EncryptedVaultBundleTest, WritesKeysInOrderLeavingOutAbsentKdfAndNullingRecovery) {
    Json dom = referenceDom();
    dom.erase("kdf");
    dom["recoveryPackage"] = nullptr;
    // Read in another order, written in the format's.
    Json shuffled = Json::object();
    for (const char* key :
         {"updatedAt", "recoveryPackage", "masterPackage", "vault", "cipher", "model", "version"}) {
        shuffled[key] = dom[key];
    }
    const QByteArray text = EncryptedVaultBundle::fromJson(shuffled).toJsonText();
    EXPECT_EQ(text.toStdString(), dom.dump());
    EXPECT_FALSE(text.contains("\"kdf\""));
    EXPECT_TRUE(text.contains("\"recoveryPackage\":null,\"updatedAt\""));

    // A missing recovery key reads as absent, and is written as null as well.
    dom.erase("recoveryPackage");
    EXPECT_TRUE(
        EncryptedVaultBundle::fromJson(dom).toJsonText().contains("\"recoveryPackage\":null"));
}

TEST(EncryptedVaultBundleTest, CopiesShareThePackagesAndCompareByContent) {
    const EncryptedVaultBundle bundle = test::readBundleFixture("reference-bundle.json");
    const EncryptedVaultBundle copy = bundle;
    EXPECT_EQ(copy.vault.get(), bundle.vault.get());
    EXPECT_EQ(copy, bundle);
    EXPECT_EQ(test::readBundleFixture("reference-bundle.json"), bundle);
    EncryptedVaultBundle changed = bundle;
    Json master = *bundle.masterPackage;
    master["nonce"] = "other";
    changed.masterPackage = EncryptedVaultBundle::makeObject(master);
    EXPECT_NE(changed, bundle);
}

TEST(EncryptedVaultBundleTest, ReadingFromAnRvalueMovesThePackagesOut) {
    Json dom = referenceDom();
    const std::string ciphertext = dom["vault"]["ciphertext"];
    const EncryptedVaultBundle bundle = EncryptedVaultBundle::fromJson(std::move(dom));
    EXPECT_EQ((*bundle.vault)["ciphertext"], ciphertext);
}

TEST(EncryptedVaultBundleTest, WritingABundleWithoutRequiredPackagesIsAProgrammingError) {
    EncryptedVaultBundle bundle;
    EXPECT_THROW(bundle.toJsonText(), std::logic_error);
}

}  // namespace
}  // namespace nimbral
