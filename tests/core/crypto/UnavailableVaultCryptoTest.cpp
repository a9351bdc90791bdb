// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CryptoTestSupport.h"
#include "core/crypto/UnavailableVaultCrypto.h"
#include "core/crypto/VaultCryptoExceptions.h"

#include <gtest/gtest.h>

#include <functional>

namespace nimbral {
namespace {

TEST(UnavailableVaultCryptoTest, EveryOperationFailsWithTheUnavailableText) {
    UnavailableVaultCrypto crypto;
    const Vault vault = test::sampleVault();
    const EncryptedVaultBundle bundle = test::readBundleFixture("reference-bundle.json");
    const QString text = QStringLiteral("x");
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"createVault", [&] { crypto.createVault(text, text, vault); }},
        {"unlockWithMasterPassword", [&] { crypto.unlockWithMasterPassword(bundle, text); }},
        {"unlockWithRecoveryKey", [&] { crypto.unlockWithRecoveryKey(bundle, text); }},
        {"unlockWithCurrentVaultKey", [&] { crypto.unlockWithCurrentVaultKey(bundle); }},
        {"updateUnlockedVault", [&] { crypto.updateUnlockedVault(bundle, vault); }},
        {"rotateMasterPassword", [&] { crypto.rotateMasterPassword(text, std::nullopt, vault); }},
        {"changeMasterPassword", [&] { crypto.changeMasterPassword(bundle, text, text); }},
        {"createBiometricVaultKeyPackage", [&] { crypto.createBiometricVaultKeyPackage(); }},
        {"unlockWithBiometricVaultKeyPackage",
         [&] { crypto.unlockWithBiometricVaultKeyPackage(bundle, text); }},
        {"createChatIdentity", [&] { crypto.createChatIdentity(); }},
        {"encryptChatPayload", [&] { crypto.encryptChatPayload(text, text); }},
        {"decryptChatPayload", [&] { crypto.decryptChatPayload(text, text); }},
        {"encodeAttachmentData", [&] { crypto.encodeAttachmentData("abc"); }},
        {"decodeAttachmentData", [&] { crypto.decodeAttachmentData("YWJj"); }},
    };
    for (const auto& [name, operation] : operations) {
        try {
            operation();
            ADD_FAILURE() << name << " did not fail";
        } catch (const VaultCryptoUnavailableException& e) {
            EXPECT_STREQ(e.what(), "Production VaultCrypto adapter is not configured") << name;
        }
    }
}

TEST(UnavailableVaultCryptoTest, ExceptionTextsCarryTheirCodes) {
    const SodiumVaultCryptoException e("UNSUPPORTED_BUNDLE");
    EXPECT_STREQ(e.what(), "SodiumVaultCryptoException(UNSUPPORTED_BUNDLE)");
    EXPECT_EQ(e.code(), QStringLiteral("UNSUPPORTED_BUNDLE"));
}

}  // namespace
}  // namespace nimbral
