// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/access/AccessMessages.h"
#include "app/access/VaultSessionGate.h"
#include "core/crypto/VaultCryptoExceptions.h"
#include "core/storage/SecureKeyValueStore.h"
#include "core/vault/VaultRepositoryException.h"
#include "support/fakes/FakeAccessDialogs.h"
#include "support/fakes/FakeVaultAccessBackend.h"

#include <QCoro/QCoroTask>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace nimbral {
namespace {

using test::FakeAccessDialogs;
using test::FakeVaultAccessBackend;

QString message(const char16_t* text) {
    return QString::fromUtf16(text);
}

class VaultSessionGateTest : public ::testing::Test {
protected:
    // A gate that has finished loading.
    std::unique_ptr<VaultSessionGate> loadedGate(bool hasVault) {
        backend.hasVault = hasVault;
        auto gate = std::make_unique<VaultSessionGate>(backend, dialogs);
        ConfirmationPrompt* prompt = gate->weakPasswordPrompt();
        QObject::connect(prompt, &ConfirmationPrompt::requested, prompt, [this, prompt] {
            ++weakPasswordAsked;
            if (weakPasswordAnswer) {
                *weakPasswordAnswer ? prompt->confirm() : prompt->dismiss();
            }
        });
        QCoro::waitFor(gate->_loadState());
        backend.calls.clear();
        return gate;
    }

    // Both master password fields, as a user creating a vault types them.
    static void typeNewMasterPassword(VaultSessionGate& gate, const QString& password) {
        gate.setMasterPassword(password);
        gate.setMasterPasswordConfirmation(password);
    }

    // Releases held calls until the gate is no longer busy.
    void releaseUntilIdle(VaultSessionGate& gate) {
        ASSERT_TRUE(QTest::qWaitFor([&] {
            backend.release();
            return !gate.busy();
        }));
    }

    FakeVaultAccessBackend backend;
    FakeAccessDialogs dialogs;
    // How the question about a weak master password is answered: yes, no, or left open.
    std::optional<bool> weakPasswordAnswer = true;
    int weakPasswordAsked = 0;
};

TEST_F(VaultSessionGateTest, LoadingEndsInTheModeOfTheStoredVault) {
    struct Case {
        bool hasVault;
        bool hasPackage;
        bool fails;
        bool expectOpenMode;
    };
    const Case cases[] = {
        {false, false, false, false},
        {true, true, false, true},
        {true, false, false, true},
        // An unreadable vault file must not offer to create a new vault over it.
        {false, false, true, true},
    };
    for (const Case& c : cases) {
        FakeVaultAccessBackend fake;
        fake.hasVault = c.hasVault;
        fake.hasPackage = c.hasPackage;
        if (c.fails) {
            fake.hasVaultError = std::make_exception_ptr(SecureStorageException("unreadable"));
        }
        VaultSessionGate gate(fake, dialogs);
        EXPECT_TRUE(gate.loading());
        QCoro::waitFor(gate._loadState());
        EXPECT_FALSE(gate.loading());
        EXPECT_EQ(gate.hasLocalVault(), c.expectOpenMode);
        EXPECT_EQ(gate.hasBiometricPackage(), c.hasPackage);
        EXPECT_FALSE(gate.hasErrorText());
        EXPECT_FALSE(gate.vaultOpen());
    }
}

TEST_F(VaultSessionGateTest, ValidationStopsBeforeTheCoreAndReplacesTheError) {
    struct Case {
        const char* name;
        bool openMode;
        QString masterPassword;
        std::optional<RecoveryDialogResult> recovery;
        const char16_t* expected;
    };
    const Case cases[] = {
        {"create with 3 characters",
         false,
         QStringLiteral("abc"),
         {},
         accessmessages::masterPasswordTooShort},
        {"create with nothing", false, QString(), {}, accessmessages::masterPasswordTooShort},
        {"unlock with nothing", true, QString(), {}, accessmessages::enterMasterPassword},
        {"recovery without key", true, QString(), RecoveryDialogResult{QString(), "new-pass"},
         accessmessages::enterRecoveryKey},
        {"recovery with a short new password", true, QString(), RecoveryDialogResult{"key", "new"},
         accessmessages::newMasterPasswordTooShort},
    };
    for (const Case& c : cases) {
        auto gate = loadedGate(c.openMode);
        gate->setMasterPassword(c.masterPassword);
        dialogs.answer = c.recovery;
        if (c.recovery) {
            QCoro::waitFor(gate->_recoverVault());
        } else if (c.openMode) {
            QCoro::waitFor(gate->_unlockVault());
        } else {
            QCoro::waitFor(gate->_createVault());
        }
        EXPECT_EQ(gate->errorText(), message(c.expected)) << c.name;
        EXPECT_FALSE(gate->busy()) << c.name;
        EXPECT_FALSE(gate->vaultOpen()) << c.name;
        EXPECT_EQ(gate->masterPassword(), c.masterPassword) << c.name;
        for (const QString& call : backend.calls) {
            EXPECT_FALSE(call.startsWith("create") || call.startsWith("unlock") ||
                         call.startsWith("rotate"))
                << c.name << ": " << call.toStdString();
        }
    }
}

TEST_F(VaultSessionGateTest, CreatePassesThePasswordAsTypedAndTheTrimmedKeyOrNone) {
    struct Case {
        QString masterPassword;
        QString recoveryKey;
        QString expectedCall;
    };
    const Case cases[] = {
        {" pass ", "", "createEmptyVault( pass ,<none>)"},
        {"pass", "   \t ", "createEmptyVault(pass,<none>)"},
        {"pass", "  my key of sixteen  ", "createEmptyVault(pass,my key of sixteen)"},
        // Four UTF-16 units: two characters outside the basic plane.
        {QString::fromUtf8("\xF0\x9F\x94\x90\xF0\x9F\x94\x90"), "",
         QString::fromUtf8("createEmptyVault(\xF0\x9F\x94\x90\xF0\x9F\x94\x90,<none>)")},
    };
    for (const Case& c : cases) {
        backend.hasPackage = true;
        auto gate = loadedGate(false);
        typeNewMasterPassword(*gate, c.masterPassword);
        gate->setRecoveryKey(c.recoveryKey);
        QCoro::waitFor(gate->_createVault());
        EXPECT_EQ(backend.calls, (QStringList{c.expectedCall, "hasBiometricUnlockPackage"}));
        EXPECT_TRUE(gate->vaultOpen());
        EXPECT_TRUE(gate->hasLocalVault());
        EXPECT_TRUE(gate->hasBiometricPackage());
        EXPECT_FALSE(gate->busy());
        EXPECT_FALSE(gate->hasErrorText());
        // The fields keep their content while the vault is open.
        EXPECT_EQ(gate->masterPassword(), c.masterPassword);
    }
}

// The format hashes the recovery key without a slow derivation: a short typed key is refused on
// create (counted after trimming, in characters as the field shows them), a generated one is
// long enough and random.
TEST_F(VaultSessionGateTest, CreateRefusesARecoveryKeyShorterThanSixteenCharacters) {
    struct Case {
        QString recoveryKey;
        bool refused;
    };
    const Case cases[] = {
        {"fifteen chars!!", true},
        {"   fifteen chars!!   ", true},
        {"sixteen chars!!!", false},
        {QString::fromUtf8("ключ из 16 букв!"), false},
    };
    for (const Case& c : cases) {
        backend.calls.clear();
        auto gate = loadedGate(false);
        typeNewMasterPassword(*gate, "password");
        gate->setRecoveryKey(c.recoveryKey);
        QCoro::waitFor(gate->_createVault());
        EXPECT_EQ(gate->vaultOpen(), !c.refused) << c.recoveryKey.toStdString();
        EXPECT_EQ(gate->errorTextOrEmpty(),
                  c.refused ? message(accessmessages::recoveryKeyTooShort) : QString())
            << c.recoveryKey.toStdString();
        EXPECT_EQ(gate->recoveryKey(), c.recoveryKey);
    }

    auto gate = loadedGate(false);
    gate->generateRecoveryKey();
    const QString first = gate->recoveryKey();
    EXPECT_TRUE(
        QRegularExpression("^[A-HJ-NP-Z2-9]{4}(-[A-HJ-NP-Z2-9]{4}){6}$").match(first).hasMatch())
        << first.toStdString();
    gate->generateRecoveryKey();
    EXPECT_NE(gate->recoveryKey(), first);
    typeNewMasterPassword(*gate, "password");
    QCoro::waitFor(gate->_createVault());
    EXPECT_TRUE(gate->vaultOpen());
    // Nothing to generate once a vault exists.
    auto openGate = loadedGate(true);
    openGate->generateRecoveryKey();
    EXPECT_EQ(openGate->recoveryKey(), QString());
}

// After the length rules: the confirmation must repeat the password exactly, and a password below
// fair is created only once the user said yes to the question.
TEST_F(VaultSessionGateTest, CreateChecksTheConfirmationThenAsksAboutAWeakPassword) {
    const QString strong = QStringLiteral("kT9#vQ2!mZ7@xL4$");
    struct Case {
        const char* name;
        QString masterPassword;
        QString confirmation;
        QString recoveryKey;
        std::optional<bool> answer;
        int expectAsked;
        bool expectCreated;
        std::optional<QString> expectedError;
    };
    const Case cases[] = {
        {"mismatch", strong, strong.chopped(1), "", true, 0, false,
         message(accessmessages::passwordsDoNotMatch)},
        {"confirmation left empty", strong, "", "", true, 0, false,
         message(accessmessages::passwordsDoNotMatch)},
        {"compared as typed", "pass word", "pass word ", "", true, 0, false,
         message(accessmessages::passwordsDoNotMatch)},
        {"a weak mismatch is not asked about", "abcd", "abce", "", true, 0, false,
         message(accessmessages::passwordsDoNotMatch)},
        {"too short comes first", "abc", "", "", true, 0, false,
         message(accessmessages::masterPasswordTooShort)},
        {"a short recovery key comes first", strong, "", "short key", true, 0, false,
         message(accessmessages::recoveryKeyTooShort)},
        {"very weak, confirmed", "abcd", "abcd", "", true, 1, true, std::nullopt},
        {"weak, confirmed", "Summer2024", "Summer2024", "", true, 1, true, std::nullopt},
        {"weak, dismissed", "Summer2024", "Summer2024", "", false, 1, false, std::nullopt},
        {"fair is not asked about", "S3cret-Pa55", "S3cret-Pa55", "", true, 0, true, std::nullopt},
        {"strong", strong, strong, "", true, 0, true, std::nullopt},
    };
    for (const Case& c : cases) {
        weakPasswordAnswer = c.answer;
        weakPasswordAsked = 0;
        auto gate = loadedGate(false);
        gate->setMasterPassword(c.masterPassword);
        gate->setMasterPasswordConfirmation(c.confirmation);
        gate->setRecoveryKey(c.recoveryKey);
        QCoro::waitFor(gate->_createVault());
        EXPECT_EQ(weakPasswordAsked, c.expectAsked) << c.name;
        EXPECT_EQ(gate->errorText(), c.expectedError) << c.name;
        EXPECT_EQ(gate->vaultOpen(), c.expectCreated) << c.name;
        const QStringList expectedCalls =
            c.expectCreated ? QStringList{"createEmptyVault(" + c.masterPassword + ",<none>)",
                                          "hasBiometricUnlockPackage"}
                            : QStringList{};
        EXPECT_EQ(backend.calls, expectedCalls) << c.name;
        EXPECT_FALSE(gate->busy()) << c.name;
        EXPECT_FALSE(gate->weakPasswordPrompt()->isOpen()) << c.name;
        EXPECT_EQ(gate->masterPasswordConfirmation(), c.confirmation) << c.name;
    }
}

TEST_F(VaultSessionGateTest, AWeakPasswordIsAskedAboutAgainOnlyOnceItChanged) {
    const auto failingCreate = [&] {
        backend.createError = std::make_exception_ptr(SecureStorageException("locked"));
        weakPasswordAsked = 0;
        auto gate = loadedGate(false);
        typeNewMasterPassword(*gate, "abcd");
        QCoro::waitFor(gate->_createVault());
        EXPECT_EQ(weakPasswordAsked, 1);
        EXPECT_EQ(gate->errorText(), message(accessmessages::vaultActionFailed));
        backend.createError = nullptr;
        backend.calls.clear();
        return gate;
    };

    // The same password again after a failed create: no second question.
    auto gate = failingCreate();
    QCoro::waitFor(gate->_createVault());
    EXPECT_EQ(weakPasswordAsked, 1);
    EXPECT_TRUE(gate->vaultOpen());
    EXPECT_EQ(backend.calls.first(), "createEmptyVault(abcd,<none>)");

    // Changed and typed back: asked again.
    gate = failingCreate();
    gate->setMasterPassword("abcde");
    gate->setMasterPassword("abcd");
    QCoro::waitFor(gate->_createVault());
    EXPECT_EQ(weakPasswordAsked, 2);
    EXPECT_TRUE(gate->vaultOpen());

    // A "no" is not remembered.
    weakPasswordAnswer = false;
    weakPasswordAsked = 0;
    gate = loadedGate(false);
    typeNewMasterPassword(*gate, "abcd");
    QCoro::waitFor(gate->_createVault());
    QCoro::waitFor(gate->_createVault());
    EXPECT_EQ(weakPasswordAsked, 2);
    EXPECT_FALSE(gate->vaultOpen());
    EXPECT_TRUE(backend.calls.isEmpty());
}

TEST_F(VaultSessionGateTest, TheStrengthFollowsTheTypedPassword) {
    auto gate = loadedGate(false);
    QSignalSpy changes(gate.get(), &VaultSessionGate::masterPasswordChanged);
    EXPECT_EQ(gate->masterPasswordVerdict(), QString());
    gate->setMasterPassword("abcd");
    EXPECT_EQ(gate->masterPasswordScore(), 0);
    EXPECT_EQ(gate->masterPasswordVerdict(), "очень слабый");
    gate->setMasterPassword("kT9#vQ2!mZ7@xL4$");
    EXPECT_EQ(gate->masterPasswordScore(), 4);
    EXPECT_EQ(gate->masterPasswordVerdict(), "сильный");
    gate->setMasterPassword(QString());
    EXPECT_EQ(gate->masterPasswordScore(), 0);
    EXPECT_EQ(gate->masterPasswordVerdict(), QString());
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(VaultSessionGateTest, UnlockTriesAPasswordOfSpacesUnchanged) {
    auto gate = loadedGate(true);
    gate->setMasterPassword("   ");
    QCoro::waitFor(gate->_unlockVault());
    EXPECT_EQ(backend.calls.first(), "unlockWithMasterPassword(   )");
    EXPECT_TRUE(gate->vaultOpen());
}

TEST_F(VaultSessionGateTest, FailuresOfTheCoreShowOneLineAndKeepTheFields) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        const char16_t* expected;
    };
    const Case cases[] = {
        {"crypto unavailable", std::make_exception_ptr(VaultCryptoUnavailableException()),
         accessmessages::cryptoUnavailable},
        {"wrong secret", std::make_exception_ptr(SodiumDecryptionException("auth")),
         accessmessages::vaultActionFailed},
        {"missing vault", std::make_exception_ptr(VaultRepositoryException("NO_LOCAL_VAULT")),
         accessmessages::vaultActionFailed},
        {"storage error", std::make_exception_ptr(SecureStorageException("locked")),
         accessmessages::vaultActionFailed},
        {"anything else", std::make_exception_ptr(std::runtime_error("boom")),
         accessmessages::vaultActionFailed},
    };
    enum class Action { create, unlock, recover, rotate };
    for (const Case& c : cases) {
        for (Action action : {Action::create, Action::unlock, Action::recover, Action::rotate}) {
            backend.createError = backend.unlockError = backend.recoveryError =
                backend.rotateError = nullptr;
            auto gate = loadedGate(action != Action::create);
            typeNewMasterPassword(*gate, "typed password");
            gate->setRecoveryKey("typed recovery key");
            dialogs.answer = RecoveryDialogResult{"key", "new password"};
            switch (action) {
                case Action::create:
                    backend.createError = c.error;
                    QCoro::waitFor(gate->_createVault());
                    break;
                case Action::unlock:
                    backend.unlockError = c.error;
                    QCoro::waitFor(gate->_unlockVault());
                    break;
                case Action::recover:
                    backend.recoveryError = c.error;
                    QCoro::waitFor(gate->_recoverVault());
                    break;
                case Action::rotate:
                    backend.rotateError = c.error;
                    QCoro::waitFor(gate->_recoverVault());
                    break;
            }
            const std::string where = std::string(c.name) + " / " + std::to_string(int(action));
            EXPECT_EQ(gate->errorText(), message(c.expected)) << where;
            EXPECT_FALSE(gate->vaultOpen()) << where;
            EXPECT_FALSE(gate->busy()) << where;
            EXPECT_EQ(gate->masterPassword(), "typed password") << where;
            EXPECT_EQ(gate->masterPasswordConfirmation(), "typed password") << where;
            EXPECT_EQ(gate->recoveryKey(), "typed recovery key") << where;
        }
    }
}

TEST_F(VaultSessionGateTest, RecoveryOpensTheVaultTheKeyDecryptedAfterRotating) {
    auto gate = loadedGate(true);
    dialogs.answer = RecoveryDialogResult{"the key", " new pass "};
    QCoro::waitFor(gate->_recoverVault());
    EXPECT_EQ(backend.calls, (QStringList{"unlockWithRecoveryKey(the key)",
                                          "rotateMasterPassword(vault, new pass ,the key)",
                                          "hasBiometricUnlockPackage"}));
    EXPECT_TRUE(gate->vaultOpen());
}

TEST_F(VaultSessionGateTest, AValidationLineReplacesTheEarlierOne) {
    auto gate = loadedGate(true);
    QCoro::waitFor(gate->_unlockVault());
    ASSERT_EQ(gate->errorText(), message(accessmessages::enterMasterPassword));
    dialogs.answer = RecoveryDialogResult{"", "new password"};
    QCoro::waitFor(gate->_recoverVault());
    EXPECT_EQ(gate->errorText(), message(accessmessages::enterRecoveryKey));
}

TEST_F(VaultSessionGateTest, DismissedRecoveryChangesNothing) {
    auto gate = loadedGate(true);
    gate->setMasterPassword("typed");
    QSignalSpy changes(gate.get(), &VaultSessionGate::stateChanged);
    dialogs.answer.reset();
    QCoro::waitFor(gate->_recoverVault());
    EXPECT_EQ(dialogs.asked, 1);
    EXPECT_TRUE(backend.calls.isEmpty());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(gate->hasErrorText());
    EXPECT_EQ(gate->masterPassword(), "typed");
}

TEST_F(VaultSessionGateTest, BiometricUnlock) {
    struct Case {
        const char* name;
        bool available;
        bool confirm;
        std::exception_ptr unlockError;
        std::optional<QString> expectedError;
        bool expectBusySeen;
        QStringList expectedCalls;
    };
    const QString reason = QString::fromUtf16(VaultSessionGate::biometricReason);
    const Case cases[] = {
        {"switched off in the system",
         false,
         true,
         nullptr,
         message(accessmessages::biometricsUnavailable),
         false,
         {"biometricsAvailable"}},
        {"prompt declined",
         true,
         false,
         nullptr,
         message(accessmessages::biometricUnlockFailed),
         true,
         {"biometricsAvailable", "authenticate(" + reason + ")"}},
        {"package does not open the vault",
         true,
         true,
         std::make_exception_ptr(SodiumDecryptionException("auth")),
         message(accessmessages::biometricUnlockFailed),
         true,
         {"biometricsAvailable", "authenticate(" + reason + ")", "unlockWithBiometricPackage"}},
        {"crypto unavailable is still the biometric line",
         true,
         true,
         std::make_exception_ptr(VaultCryptoUnavailableException()),
         message(accessmessages::biometricUnlockFailed),
         true,
         {"biometricsAvailable", "authenticate(" + reason + ")", "unlockWithBiometricPackage"}},
        {"success",
         true,
         true,
         nullptr,
         std::nullopt,
         true,
         {"biometricsAvailable", "authenticate(" + reason + ")", "unlockWithBiometricPackage"}},
    };
    for (const Case& c : cases) {
        backend.biometrics = c.available;
        backend.confirmPrompt = c.confirm;
        backend.biometricUnlockError = c.unlockError;
        backend.hasPackage = true;
        auto gate = loadedGate(true);
        bool busySeen = false;
        QObject::connect(gate.get(), &VaultSessionGate::stateChanged, gate.get(),
                         [&] { busySeen = busySeen || gate->busy(); });
        QCoro::waitFor(gate->_unlockWithBiometrics());
        EXPECT_EQ(gate->errorText(), c.expectedError) << c.name;
        EXPECT_EQ(busySeen, c.expectBusySeen) << c.name;
        EXPECT_EQ(backend.calls, c.expectedCalls) << c.name;
        EXPECT_EQ(gate->vaultOpen(), !c.expectedError.has_value()) << c.name;
        EXPECT_FALSE(gate->busy()) << c.name;
        // Biometric unlock does not read the stored state again.
        EXPECT_TRUE(gate->hasLocalVault()) << c.name;
        EXPECT_TRUE(gate->hasBiometricPackage()) << c.name;
    }
}

TEST_F(VaultSessionGateTest, WhileBusyOnlyTheVisibilityToggleActs) {
    auto gate = loadedGate(true);
    backend.hold = true;
    gate->setMasterPassword("password");
    gate->submit();
    ASSERT_TRUE(gate->busy());
    ASSERT_EQ(backend.calls, QStringList{"unlockWithMasterPassword(password)"});

    gate->submit();
    gate->recover();
    gate->biometricUnlock();
    gate->downloadFromSync();
    gate->toggleMasterPasswordVisibility();
    EXPECT_EQ(backend.calls, QStringList{"unlockWithMasterPassword(password)"});
    EXPECT_EQ(dialogs.asked, 0);
    EXPECT_TRUE(gate->showMasterPassword());

    releaseUntilIdle(*gate);
    EXPECT_TRUE(gate->vaultOpen());
    EXPECT_FALSE(gate->hasErrorText());
}

TEST_F(VaultSessionGateTest, AnActionClearsTheErrorWhenItStarts) {
    auto gate = loadedGate(true);
    QCoro::waitFor(gate->_unlockVault());
    ASSERT_TRUE(gate->hasErrorText());
    backend.hold = true;
    gate->setMasterPassword("password");
    gate->submit();
    EXPECT_TRUE(gate->busy());
    EXPECT_FALSE(gate->hasErrorText());
    releaseUntilIdle(*gate);
}

TEST_F(VaultSessionGateTest, LockClearsTheFieldsAndTheErrorAndKeepsTheRest) {
    backend.hasPackage = true;
    auto gate = loadedGate(false);
    typeNewMasterPassword(*gate, "password");
    gate->setRecoveryKey("sixteen char key");
    gate->toggleMasterPasswordVisibility();
    QCoro::waitFor(gate->_createVault());
    ASSERT_TRUE(gate->vaultOpen());
    backend.calls.clear();

    gate->lockVault();
    EXPECT_FALSE(gate->vaultOpen());
    EXPECT_EQ(gate->masterPassword(), QString());
    EXPECT_EQ(gate->masterPasswordConfirmation(), QString());
    EXPECT_EQ(gate->recoveryKey(), QString());
    EXPECT_FALSE(gate->hasErrorText());
    EXPECT_TRUE(gate->hasLocalVault());
    EXPECT_TRUE(gate->hasBiometricPackage());
    EXPECT_TRUE(gate->showMasterPassword());
    QCoreApplication::processEvents();
    EXPECT_EQ(backend.calls, QStringList{"hasBiometricUnlockPackage"});
    EXPECT_TRUE(gate->hasBiometricPackage());
}

// The open vault's settings switch biometric unlock on or off, and an imported backup leaves it
// off: the access screen offers it exactly when a package is stored now.
TEST_F(VaultSessionGateTest, LockReadsAgainWhetherBiometricUnlockIsSetUp) {
    for (const bool storedAfter : {true, false}) {
        backend.hasPackage = !storedAfter;
        auto gate = loadedGate(true);
        gate->setMasterPassword("password");
        QCoro::waitFor(gate->_unlockVault());
        ASSERT_TRUE(gate->vaultOpen());
        ASSERT_EQ(gate->hasBiometricPackage(), !storedAfter);

        backend.hasPackage = storedAfter;
        gate->lockVault();
        QCoreApplication::processEvents();
        EXPECT_EQ(gate->hasBiometricPackage(), storedAfter);
    }
}

// Sync stored the master password set on another device: the access screen says so at start and
// after every lock until an unlock has worked, whatever failed before it.
TEST_F(VaultSessionGateTest, AMasterPasswordChangedElsewhereIsToldUntilAnUnlock) {
    const QString told = message(accessmessages::masterPasswordChangedElsewhere);
    backend.changedElsewhere = true;
    auto gate = loadedGate(true);
    EXPECT_EQ(gate->noticeText(), told);
    backend.unlockError = std::make_exception_ptr(SodiumDecryptionException("wrong"));
    gate->setMasterPassword("old password");
    QCoro::waitFor(gate->_unlockVault());
    EXPECT_FALSE(gate->vaultOpen());
    EXPECT_EQ(gate->errorText(), message(accessmessages::vaultActionFailed));
    EXPECT_EQ(gate->noticeText(), told);

    // The unlock tells it; the repository forgets it there.
    backend.unlockError = nullptr;
    backend.changedElsewhere = false;
    gate->setMasterPassword("new password");
    QCoro::waitFor(gate->_unlockVault());
    ASSERT_TRUE(gate->vaultOpen());
    EXPECT_EQ(gate->noticeText(), QString());
    gate->lockVault();
    QCoreApplication::processEvents();
    EXPECT_EQ(gate->noticeText(), QString());

    // Changed again while the vault was open: told at the lock.
    QCoro::waitFor(gate->_unlockVault());
    backend.changedElsewhere = true;
    gate->lockVault();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->noticeText() == told; }));

    // Without a vault there is nothing to unlock.
    auto empty = loadedGate(false);
    EXPECT_EQ(empty->noticeText(), QString());
}

TEST_F(VaultSessionGateTest, AGateDestroyedDuringAnActionIsNotTouchedAgain) {
    auto gate = loadedGate(true);
    backend.hold = true;
    gate->setMasterPassword("password");
    gate->submit();
    ASSERT_EQ(backend.waiting, 1);
    gate.reset();
    backend.release();
    QCoreApplication::processEvents();
    // The flow stopped after the unlock: it did not even ask for the biometric package.
    EXPECT_EQ(backend.calls, QStringList{"unlockWithMasterPassword(password)"});
    EXPECT_EQ(backend.waiting, 0);
}

}  // namespace
}  // namespace nimbral
