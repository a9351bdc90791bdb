// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// "Сменить мастер-пароль" in the settings dialog on VaultHomePage in a real window, over a
// scripted vault core whose stored master password the change checks and replaces.
#include "SettingsHomeFixture.h"
#include "app/settings/SettingsMessages.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace nimbral::test {
namespace {

QString msg(const char16_t* text) {
    return QString::fromUtf16(text);
}

class MasterPasswordPaneGuiTest : public SettingsHomeFixture {
protected:
    void show() {
        // Tall enough that the whole dialog is on screen, without scrolling.
        showHome(vaultWith({}), QSize(1100, 1100));
        openSettings();
    }

    QString error() {
        const QList<QQuickItem*> shown = visibleItems("masterPasswordError");
        return shown.isEmpty() ? QString() : shown.first()->property("text").toString();
    }
    // Types into the three fields by keyboard: each Enter moves on, the last one changes.
    void typeAll(const QString& current, const QString& next, const QString& repeated) {
        enter(item("currentMasterPasswordField"), current);
        QTest::keyClick(&window(), Qt::Key_Return);
        EXPECT_EQ(focusedName(), "newMasterPasswordField");
        typeKeys(next);
        QTest::keyClick(&window(), Qt::Key_Return);
        EXPECT_EQ(focusedName(), "repeatMasterPasswordField");
        typeKeys(repeated);
        QTest::keyClick(&window(), Qt::Key_Return);
    }
    MasterPasswordSettingsPane& pane() { return *home().settingsDialog()->masterPassword(); }
};

// What stops a change says so under the fields, and nothing is saved: each case from fields
// emptied before.
TEST_F(MasterPasswordPaneGuiTest, WhatStopsAChangeIsSaidAndNothingIsSaved) {
    struct Case {
        const char* current;
        const char* next;
        const char* repeated;
        const char16_t* error;
    };
    const Case cases[] = {
        {"", "новый пароль 2", "новый пароль 2", settingsmessages::enterCurrentMasterPassword},
        {"master", "abc", "abc", settingsmessages::newMasterPasswordTooShort},
        {"master", "новый пароль 2", "новый пароль 3", settingsmessages::passwordsDoNotMatch},
        {"master", "master", "master", settingsmessages::newMasterPasswordIsCurrent},
        {"Master", "лиловый жираф 2027 играет", "лиловый жираф 2027 играет",
         settingsmessages::wrongCurrentMasterPassword},
    };
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error == nullptr ? "" : QString::fromUtf16(c.error).toStdString());
        pane().setCurrentPassword(QString());
        pane().setNewPassword(QString());
        pane().setRepetition(QString());
        typeAll(QString::fromUtf8(c.current), QString::fromUtf8(c.next),
                QString::fromUtf8(c.repeated));
        ASSERT_TRUE(waitUntil([&] { return error() == msg(c.error); })) << error().toStdString();
        EXPECT_FALSE(pane().busy());
    }
    EXPECT_TRUE(backend.saved.isEmpty());
    EXPECT_EQ(backend.masterPassword, "master");
    saveScreenshot(window(), "settings-master-password-wrong");
}

// The change by keyboard: the strength bar follows the new password, a weak one is asked about
// first, and the change stores the pending edit with it in one save, empties the fields and says
// so.
TEST_F(MasterPasswordPaneGuiTest, AChangeIsOneSaveOfEverythingUnderTheNewPassword) {
    show();
    ws().composer()->setText("Почта");
    ws().addEntry();
    ASSERT_TRUE(ws().saver()->hasUnsavedChanges());

    enter(item("currentMasterPasswordField"), "master");
    QTest::keyClick(&window(), Qt::Key_Return);
    EXPECT_TRUE(visibleItems("newMasterPasswordStrength").isEmpty());
    typeKeys("1234");
    ASSERT_EQ(visibleItems("newMasterPasswordStrength").size(), 1);
    EXPECT_EQ(text("passwordStrengthVerdict"), "Надёжность: очень слабый");
    QTest::keyClick(&window(), Qt::Key_Return);
    typeKeys("1234");
    QTest::keyClick(&window(), Qt::Key_Return);

    // A weak password is asked about; "Отмена" keeps everything as it was.
    ASSERT_TRUE(waitForPopup(window(), "weakNewMasterPasswordDialog", true));
    saveScreenshot(window(), "settings-master-password-weak");
    QTest::keyClick(&window(), Qt::Key_Escape);
    ASSERT_TRUE(waitForPopup(window(), "weakNewMasterPasswordDialog", false));
    EXPECT_EQ(backend.masterPassword, "master");
    EXPECT_TRUE(backend.saved.isEmpty());

    // A strong one is taken at once.
    pane().setNewPassword(QString());
    pane().setRepetition(QString());
    enter(item("newMasterPasswordField"), "лиловый жираф 2027 играет");
    EXPECT_NE(text("passwordStrengthVerdict"), "Надёжность: очень слабый");
    QTest::keyClick(&window(), Qt::Key_Return);
    typeKeys("лиловый жираф 2027 играет");
    saveScreenshot(window(), "settings-master-password-filled");
    QTest::keyClick(&window(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil(
        [&] { return ws().snacks()->text() == msg(settingsmessages::masterPasswordChanged); }));
    EXPECT_EQ(backend.masterPassword, "лиловый жираф 2027 играет");
    ASSERT_EQ(backend.saved.size(), 1);
    EXPECT_EQ(backend.saved.first().entries.size(), 1);
    EXPECT_FALSE(ws().saver()->hasUnsavedChanges());
    EXPECT_EQ(pane().currentPassword(), QString());
    EXPECT_EQ(pane().newPassword(), QString());
    EXPECT_EQ(pane().repetition(), QString());
    EXPECT_EQ(error(), QString());
    EXPECT_TRUE(visibleItems("newMasterPasswordStrength").isEmpty());
}

// The pane as a screen reader and a keyboard user meet it, filled in with a mismatch shown, and
// the question before a weak password.
TEST_F(MasterPasswordPaneGuiTest, EveryControlIsNamedPressableAndInTabOrder) {
    const auto filled = [&] {
        TearDown();
        show();
        pane().setCurrentPassword("master");
        pane().setNewPassword("новый пароль 2");
        pane().setRepetition("новый пароль 3");
        pane().submit();
        ASSERT_TRUE(waitUntil([&] { return !error().isEmpty(); }));
        settle();
    };
    expectReadable(filled, "masterPasswordCard",
                   {.screenshot = QStringLiteral("settings-master-password-reading")});

    const auto weak = [&] {
        TearDown();
        show();
        pane().setCurrentPassword("master");
        pane().setNewPassword("1234");
        pane().setRepetition("1234");
        pane().submit();
        ASSERT_TRUE(waitForPopup(window(), "weakNewMasterPasswordDialog", true));
        settle();
    };
    expectReadable(weak, "weakNewMasterPasswordDialog",
                   {.screenshot = QStringLiteral("settings-master-password-weak-reading")});
}

}  // namespace
}  // namespace nimbral::test
