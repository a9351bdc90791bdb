// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/access/AccessMessages.h"
#include "app/shell/QuillboxApp.h"
#include "app/shell/QuillboxBootstrap.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/crypto/UnavailableVaultCrypto.h"
#include "core/storage/InMemorySecureKeyValueStore.h"
#include "core/storage/SecureVaultStorage.h"
#include "support/fakes/FakeBiometricAuth.h"

#include <QCoro/QCoroTask>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

// The bootstrap and the gate over the real core: an in-memory secure store, the real libsodium
// with cheap Argon2id parameters, and the serial worker.
class QuillboxBootstrapTest : public ::testing::Test {
protected:
    void start(const QString& sodiumLibraryName = SodiumLibrary::defaultName()) {
        BootstrapOptions options;
        options.sodiumLibraryName = sodiumLibraryName;
        options.cryptoConfig.argon2idParams = {
            .memoryKiB = 8192, .iterations = 1, .parallelism = 1};
        options.makeBiometricAuth = [] { return std::make_unique<test::FakeBiometricAuth>(); };
        options.makeStorage = [this](SecureKeyValueStore& store) {
            ++storagesMade;
            return std::make_unique<SecureVaultStorage>(store, QString());
        };
        bootstrap = std::make_unique<QuillboxBootstrap>(
            std::make_unique<InMemorySecureKeyValueStore>(), std::move(options));
        bootstrap->start();
        // Later displays reuse the first load.
        bootstrap->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bootstrap->ready(); }, 20000));
        bootstrap->start();
        gate = bootstrap->app()->gate();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !gate->loading(); }, 20000));
    }

    void run(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

    // Both master password fields of create mode; a weak password is kept when asked about.
    void typeNewMasterPassword(const QString& password) {
        gate->setMasterPassword(password);
        gate->setMasterPasswordConfirmation(password);
        ConfirmationPrompt* prompt = gate->weakPasswordPrompt();
        QObject::disconnect(prompt, &ConfirmationPrompt::requested, nullptr, nullptr);
        QObject::connect(prompt, &ConfirmationPrompt::requested, prompt,
                         &ConfirmationPrompt::confirm);
    }

    // The next recovery dialog is answered with these texts, as if typed and submitted.
    void answerRecovery(const QString& recoveryKey, const QString& newMasterPassword) {
        QmlAccessDialogs* dialogs = bootstrap->app()->accessDialogs();
        QObject::disconnect(dialogs, &QmlAccessDialogs::recoveryRequested, nullptr, nullptr);
        QObject::connect(dialogs, &QmlAccessDialogs::recoveryRequested, dialogs, [=] {
            QTimer::singleShot(0, dialogs,
                               [=] { dialogs->submitRecovery(recoveryKey, newMasterPassword); });
        });
    }

    int storagesMade = 0;
    std::unique_ptr<QuillboxBootstrap> bootstrap;
    VaultSessionGate* gate = nullptr;
};

TEST_F(QuillboxBootstrapTest, ServicesAreMadeOnceAndTheGateStartsInCreateMode) {
    start();
    EXPECT_EQ(storagesMade, 1);
    EXPECT_EQ(dynamic_cast<UnavailableVaultCrypto*>(bootstrap->crypto()), nullptr);
    EXPECT_FALSE(gate->hasLocalVault());
    EXPECT_FALSE(gate->hasBiometricPackage());
}

TEST_F(QuillboxBootstrapTest, RecoveryOpensTheVaultAndRotatesTheMasterPassword) {
    start();
    typeNewMasterPassword("first password");
    gate->setRecoveryKey("  recovery words one two  ");
    run(gate->_createVault());
    ASSERT_TRUE(gate->vaultOpen());
    gate->lockVault();

    answerRecovery(" recovery words one two ", "second password");
    run(gate->_recoverVault());
    EXPECT_TRUE(gate->vaultOpen());
    EXPECT_FALSE(gate->hasErrorText());
    gate->lockVault();

    gate->setMasterPassword("first password");
    run(gate->_unlockVault());
    EXPECT_FALSE(gate->vaultOpen());
    EXPECT_EQ(gate->errorText(), QString::fromUtf16(accessmessages::vaultActionFailed));
    gate->setMasterPassword("second password");
    run(gate->_unlockVault());
    EXPECT_TRUE(gate->vaultOpen());
}

TEST_F(QuillboxBootstrapTest, AVaultCreatedWithABlankKeyCannotBeRecovered) {
    start();
    typeNewMasterPassword("password");
    gate->setRecoveryKey("   ");
    run(gate->_createVault());
    ASSERT_TRUE(gate->vaultOpen());
    gate->lockVault();

    answerRecovery("   ", "new password");
    run(gate->_recoverVault());
    EXPECT_EQ(gate->errorText(), QString::fromUtf16(accessmessages::enterRecoveryKey));
    answerRecovery("some key", "new password");
    run(gate->_recoverVault());
    EXPECT_FALSE(gate->vaultOpen());
    EXPECT_EQ(gate->errorText(), QString::fromUtf16(accessmessages::vaultActionFailed));
}

TEST_F(QuillboxBootstrapTest, WithoutLibsodiumTheAppStartsAndActionsAskForTheCryptoAdapter) {
    start(QStringLiteral("libsodium-that-is-not-installed.so.0"));
    EXPECT_NE(dynamic_cast<UnavailableVaultCrypto*>(bootstrap->crypto()), nullptr);
    EXPECT_FALSE(gate->hasLocalVault());
    typeNewMasterPassword("valid password");
    run(gate->_createVault());
    EXPECT_FALSE(gate->vaultOpen());
    EXPECT_FALSE(gate->busy());
    EXPECT_EQ(gate->errorText(), QString::fromUtf16(accessmessages::cryptoUnavailable));
}

}  // namespace
}  // namespace nimbral
