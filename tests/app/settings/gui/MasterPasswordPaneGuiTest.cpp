// "Сменить мастер-пароль" in the settings dialog on VaultHomePage in a real window, over a
// scripted vault core whose stored master password the change checks and replaces.
#include "WorkspaceTestSupport.h"
#include "app/home/VaultHomeState.h"
#include "app/settings/ImportBackupPrompt.h"
#include "app/settings/SettingsMessages.h"
#include "app/settings/SettingsServices.h"
#include "app/workspace/QmlWorkspaceDialogs.h"
#include "support/fakes/FakeBiometricAuth.h"
#include "support/fakes/FakeSettingsBackend.h"
#include "support/gui/WindowFixture.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace nimbral::test {
namespace {

QString msg(const char16_t* text) {
    return QString::fromUtf16(text);
}

class MasterPasswordPaneGuiTest : public WindowFixture {
protected:
    void show() {
        _dialogs = std::make_unique<QmlWorkspaceDialogs>();
        AppDurations durations;
        durations.localSaveDebounce = std::chrono::hours(1);
        durations.clipboardClear = std::chrono::hours(1);
        _clipboard =
            std::make_unique<CopiedValueGuard>(_clipboardService, durations.clipboardClear);
        _settings = std::make_unique<SettingsServices>(SettingsServices{
            .backend = settingsBackend,
            .biometrics = biometrics,
            .importPrompt = prompt,
            .copyPlainText = [](const QString&) {},
        });
        _home = std::make_unique<VaultHomeState>(vaultWith({}),
                                                 VaultWorkspaceServices{.backend = backend,
                                                                        .dialogs = *_dialogs,
                                                                        .clipboard = *_clipboard,
                                                                        .lock = [] {},
                                                                        .durations = durations},
                                                 _settings.get());
        // Tall enough that the whole dialog is on screen, without scrolling.
        showWindow(QStringLiteral("VaultHomePage"),
                   {{QStringLiteral("home"), QVariant::fromValue(_home.get())},
                    {QStringLiteral("dialogs"), QVariant::fromValue(_dialogs.get())},
                    {QStringLiteral("importPrompt"), QVariant::fromValue(&prompt)}},
                   QSize(1100, 1100));
        tap("settingsButton");
        ASSERT_TRUE(waitForPopup(window(), "settingsDialog", true));
        ASSERT_TRUE(waitUntil([&] { return !_home->settingsDialog()->biometric()->busy(); }));
        settle();
    }

    void TearDown() override {
        closeWindow();
        _home.reset();
        prompt.dismiss();
        biometrics.answer(false);
        QCoreApplication::processEvents();
        _clipboard.reset();
        _dialogs.reset();
    }

    QString text(const QString& objectName) { return item(objectName).property("text").toString(); }
    QString error() {
        const QList<QQuickItem*> shown = visibleItems("masterPasswordError");
        return shown.isEmpty() ? QString() : shown.first()->property("text").toString();
    }
    QString focusedName() {
        QQuickItem* focused = window().activeFocusItem();
        return focused != nullptr ? focused->objectName() : QString();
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
    MasterPasswordSettingsPane& pane() { return *_home->settingsDialog()->masterPassword(); }
    VaultWorkspace& ws() { return *_home->workspace(); }

    FakeWorkspaceBackend backend;
    FakeSettingsBackend settingsBackend;
    FakeBiometricAuth biometrics;
    ImportBackupPrompt prompt;

private:
    std::unique_ptr<QmlWorkspaceDialogs> _dialogs;
    FakeClipboard _clipboardService;
    std::unique_ptr<CopiedValueGuard> _clipboard;
    std::unique_ptr<SettingsServices> _settings;
    std::unique_ptr<VaultHomeState> _home;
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
