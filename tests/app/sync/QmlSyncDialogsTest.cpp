// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "SyncDialogsTestSupport.h"
#include "app/sync/QmlSyncDialogs.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace nimbral::test {
namespace {

using Action = QmlSyncDialogs::Action;

struct SyncCase {
    const char* name;
    std::optional<SyncAccount> account;
    QString givenAddress;
    Action action;
    // The fields as the dialog passes them.
    QString server;
    QString email;
    QString password;
    QString deviceName;
    SyncDialogResult expected;
};

TEST(QmlSyncDialogs, TheSyncDialogsResultFollowsItsFieldsAndTheAccount) {
    const SyncAccount stored = syncAccount(" me@example.org ", "dev-7", 42);
    const QList<SyncCase> cases = {
        {"connect trims all but the password",
         std::nullopt,
         "https://given.example",
         Action::Connect,
         "  https://typed.example \n",
         "  me@example.org ",
         "  pass word  ",
         " Ноутбук ",
         {SyncDialogAction::connect, "https://typed.example", "me@example.org", "  pass word  ",
          "Ноутбук"}},
        {"a device name of spaces gets the default",
         std::nullopt,
         "",
         Action::Connect,
         "",
         "a@b.c",
         "secret",
         "   \t ",
         {SyncDialogAction::connect, "", "a@b.c", "secret", "Мое устройство"}},
        {"empty fields pass unchecked",
         std::nullopt,
         "https://given.example",
         Action::ChangePassword,
         "",
         "",
         "",
         "",
         {SyncDialogAction::changePassword, "", "", "", "Мое устройство"}},
        {"reconnect takes the account's e-mail and the given address",
         stored,
         "https://given.example",
         Action::Connect,
         "https://ignored.example",
         "other@example.org",
         " typed ",
         " Рабочий ПК ",
         {SyncDialogAction::connect, "https://given.example", "me@example.org", " typed ",
          "Рабочий ПК"}},
        {"sync now",
         stored,
         "https://given.example",
         Action::Upload,
         "",
         "",
         "",
         "ПК",
         {SyncDialogAction::upload, "https://given.example", "me@example.org", "", "ПК"}},
        {"disconnect",
         stored,
         "https://given.example",
         Action::Logout,
         "",
         "",
         "",
         "",
         {SyncDialogAction::logout, "https://given.example", "me@example.org", "",
          "Мое устройство"}},
        {"new password with an account",
         stored,
         "http://127.0.0.1:8080",
         Action::ChangePassword,
         "",
         "",
         "",
         "ПК",
         {SyncDialogAction::changePassword, "http://127.0.0.1:8080", "me@example.org", "", "ПК"}},
    };
    for (const SyncCase& c : cases) {
        SCOPED_TRACE(c.name);
        QmlSyncDialogs dialogs;
        QSignalSpy requested(&dialogs, &QmlSyncDialogs::syncRequested);
        auto waiter = startWaiting(dialogs.askSync(c.account, c.givenAddress));
        ASSERT_EQ(requested.size(), 1);
        EXPECT_TRUE(dialogs.syncOpen());
        EXPECT_EQ(dialogs.hasAccount(), c.account.has_value());
        EXPECT_EQ(dialogs.serverAddress(), c.givenAddress);
        EXPECT_EQ(dialogs.accountEmail(), c.account ? c.account->email : QString());
        EXPECT_EQ(dialogs.deviceId(), c.account ? c.account->session.deviceId : QString());
        EXPECT_EQ(dialogs.vaultVersion(), c.account ? "42" : "");
        EXPECT_FALSE(waiter->done);

        dialogs.submitSync(c.action, c.server, c.email, c.password, c.deviceName);
        ASSERT_TRUE(waiter->done);
        ASSERT_TRUE(waiter->outcome && *waiter->outcome);
        const SyncDialogResult& result = **waiter->outcome;
        EXPECT_EQ(result.action, c.expected.action);
        EXPECT_EQ(result.serverAddress, c.expected.serverAddress);
        EXPECT_EQ(result.email, c.expected.email);
        EXPECT_EQ(result.password, c.expected.password);
        EXPECT_EQ(result.deviceName, c.expected.deviceName);
        EXPECT_FALSE(dialogs.syncOpen());
    }
}

TEST(QmlSyncDialogs, TheSyncDialogsActionsMatchTheFlowsActions) {
    EXPECT_EQ(static_cast<SyncDialogAction>(Action::Connect), SyncDialogAction::connect);
    EXPECT_EQ(static_cast<SyncDialogAction>(Action::Upload), SyncDialogAction::upload);
    EXPECT_EQ(static_cast<SyncDialogAction>(Action::Logout), SyncDialogAction::logout);
    EXPECT_EQ(static_cast<SyncDialogAction>(Action::ChangePassword),
              SyncDialogAction::changePassword);
}

struct PasswordTry {
    QString password;
    QString repeat;
    // Empty when the try closes the dialog.
    QString error;
};

struct PasswordCase {
    const char* name;
    QList<PasswordTry> tries;
    // The password the dialog closes with; none when it stays open after the tries.
    std::optional<QString> closesWith;
};

TEST(QmlSyncDialogs, TheNewPasswordIsLongEnoughAndRepeatedBeforeTheDialogCloses) {
    const QString tooShort = QString::fromUtf16(QmlSyncDialogs::passwordTooShort);
    const QString differ = QString::fromUtf16(QmlSyncDialogs::passwordsDiffer);
    EXPECT_EQ(tooShort, "Минимум 6 символов.");
    EXPECT_EQ(differ, "Пароли не совпадают.");
    const QList<PasswordCase> cases = {
        {"five matching characters are too short", {{"12345", "12345", tooShort}}, std::nullopt},
        {"length is judged before the repeat", {{"12345", "", tooShort}}, std::nullopt},
        {"six matching characters close", {{"123456", "123456", ""}}, "123456"},
        {"a differing repeat", {{"123456", "123465", differ}}, std::nullopt},
        {"spaces count and are kept", {{" 1234 ", " 1234 ", ""}}, " 1234 "},
        {"five characters of surrogate pairs are too short",
         {{"😀😀😀😀😀", "😀😀😀😀😀", tooShort}},
         std::nullopt},
        {"six Cyrillic characters close", {{"пароль", "пароль", ""}}, "пароль"},
        {"the error changes with each try until one closes",
         {{"1", "1", tooShort}, {"abcdef", "abcdeg", differ}, {"abcdef", "abcdef", ""}},
         "abcdef"},
    };
    for (const PasswordCase& c : cases) {
        SCOPED_TRACE(c.name);
        QmlSyncDialogs dialogs;
        QSignalSpy requested(&dialogs, &QmlSyncDialogs::newPasswordRequested);
        auto waiter = startWaiting(dialogs.askNewSyncPassword());
        ASSERT_EQ(requested.size(), 1);
        EXPECT_TRUE(dialogs.newPasswordOpen());
        EXPECT_EQ(dialogs.newPasswordError(), "");
        for (const PasswordTry& attempt : c.tries) {
            const bool closed = dialogs.submitNewPassword(attempt.password, attempt.repeat);
            EXPECT_EQ(closed, attempt.error.isEmpty()) << attempt.password.toStdString();
            EXPECT_EQ(dialogs.newPasswordError(), attempt.error);
        }
        EXPECT_EQ(waiter->done, c.closesWith.has_value());
        EXPECT_EQ(dialogs.newPasswordOpen(), !c.closesWith.has_value());
        if (c.closesWith) {
            ASSERT_TRUE(waiter->outcome);
            EXPECT_EQ(*waiter->outcome, c.closesWith);
        }
    }
}

TEST(QmlSyncDialogs, ANewOpeningOfTheNewPasswordDialogStartsWithoutTheLastError) {
    QmlSyncDialogs dialogs;
    auto first = startWaiting(dialogs.askNewSyncPassword());
    EXPECT_FALSE(dialogs.submitNewPassword("abc", "abc"));
    dialogs.dismissNewPassword();
    ASSERT_TRUE(first->done);
    EXPECT_FALSE(*first->outcome);
    // Nothing is open: a submit is refused.
    EXPECT_FALSE(dialogs.submitNewPassword("abcdef", "abcdef"));

    auto second = startWaiting(dialogs.askNewSyncPassword());
    EXPECT_EQ(dialogs.newPasswordError(), "");
    dialogs.dismissAll();
    EXPECT_TRUE(second->done);
}

TEST(QmlSyncDialogs, TheConfirmationReturnsTheTextAsTypedAndTheReplaceQuestionOnlyYesForReplace) {
    QmlSyncDialogs dialogs;
    QSignalSpy confirmations(&dialogs, &QmlSyncDialogs::confirmationRequested);
    const QList<QString> typed = {"", "  secret  "};
    for (const QString& text : typed) {
        auto waiter = startWaiting(dialogs.askSyncPasswordConfirmation());
        EXPECT_TRUE(dialogs.confirmationOpen());
        dialogs.submitConfirmation(text);
        ASSERT_TRUE(waiter->done);
        ASSERT_TRUE(waiter->outcome && *waiter->outcome);
        EXPECT_EQ(**waiter->outcome, text);
        EXPECT_FALSE(dialogs.confirmationOpen());
    }
    EXPECT_EQ(confirmations.size(), typed.size());

    auto dismissed = startWaiting(dialogs.askSyncPasswordConfirmation());
    dialogs.dismissConfirmation();
    ASSERT_TRUE(dismissed->done);
    EXPECT_FALSE(*dismissed->outcome);

    QSignalSpy replaceAsked(&dialogs, &QmlSyncDialogs::replaceRequested);
    auto replace = startWaiting(dialogs.confirmReplaceLocalVault());
    EXPECT_TRUE(dialogs.replaceOpen());
    dialogs.submitReplace();
    ASSERT_TRUE(replace->done);
    EXPECT_EQ(replace->outcome, true);
    auto keep = startWaiting(dialogs.confirmReplaceLocalVault());
    dialogs.dismissReplace();
    ASSERT_TRUE(keep->done);
    EXPECT_EQ(keep->outcome, false);
    EXPECT_EQ(replaceAsked.size(), 2);
    EXPECT_FALSE(dialogs.replaceOpen());
}

TEST(QmlSyncDialogs, ASecondRequestWhileOneIsOpenGetsNothingAndLeavesTheFirstAsItWas) {
    QmlSyncDialogs dialogs;
    QSignalSpy syncAsked(&dialogs, &QmlSyncDialogs::syncRequested);
    auto first = startWaiting(
        dialogs.askSync(syncAccount("me@example.org", "dev-1", 3), "https://a.example"));
    auto second = startWaiting(dialogs.askSync(std::nullopt, "https://b.example"));
    ASSERT_TRUE(second->done);
    EXPECT_FALSE(*second->outcome);
    EXPECT_FALSE(first->done);
    EXPECT_EQ(syncAsked.size(), 1);
    EXPECT_TRUE(dialogs.hasAccount());
    EXPECT_EQ(dialogs.serverAddress(), "https://a.example");

    auto password = startWaiting(dialogs.askNewSyncPassword());
    auto password2 = startWaiting(dialogs.askNewSyncPassword());
    auto confirmation = startWaiting(dialogs.askSyncPasswordConfirmation());
    auto confirmation2 = startWaiting(dialogs.askSyncPasswordConfirmation());
    auto replace = startWaiting(dialogs.confirmReplaceLocalVault());
    auto replace2 = startWaiting(dialogs.confirmReplaceLocalVault());
    EXPECT_TRUE(password2->done && !*password2->outcome);
    EXPECT_TRUE(confirmation2->done && !*confirmation2->outcome);
    EXPECT_TRUE(replace2->done && replace2->outcome == false);
    // Dialogs of different kinds wait side by side.
    EXPECT_FALSE(password->done || confirmation->done || replace->done);

    dialogs.submitSync(Action::Upload, "", "", "pw", "ПК");
    ASSERT_TRUE(first->done && *first->outcome);
    EXPECT_EQ((*first->outcome)->action, SyncDialogAction::upload);
    dialogs.dismissAll();
}

TEST(QmlSyncDialogs, DismissingAllOrDestroyingThePresenterResumesEveryWaiterWithoutAResult) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "dismissAll");
        auto dialogs = std::make_unique<QmlSyncDialogs>();
        QSignalSpy syncChanged(dialogs.get(), &QmlSyncDialogs::syncChanged);
        auto sync = startWaiting(dialogs->askSync(std::nullopt, ""));
        auto password = startWaiting(dialogs->askNewSyncPassword());
        auto confirmation = startWaiting(dialogs->askSyncPasswordConfirmation());
        auto replace = startWaiting(dialogs->confirmReplaceLocalVault());
        if (destroy) {
            dialogs.reset();
        } else {
            dialogs->dismissAll();
            EXPECT_FALSE(dialogs->syncOpen() || dialogs->newPasswordOpen() ||
                         dialogs->confirmationOpen() || dialogs->replaceOpen());
            // The views saw the sync dialog open, then closed.
            EXPECT_EQ(syncChanged.size(), 2);
            // Answers after the end change nothing.
            dialogs->submitSync(Action::Connect, "", "", "", "");
            dialogs->submitConfirmation("late");
            EXPECT_FALSE(dialogs->submitNewPassword("abcdef", "abcdef"));
        }
        ASSERT_TRUE(sync->done && password->done && confirmation->done && replace->done);
        EXPECT_FALSE(*sync->outcome);
        EXPECT_FALSE(*password->outcome);
        EXPECT_FALSE(*confirmation->outcome);
        EXPECT_EQ(replace->outcome, false);
    }
}

}  // namespace
}  // namespace nimbral::test
