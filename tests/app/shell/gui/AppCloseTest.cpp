// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The whole app in its window, over a vault file in a temporary folder: closing the window stores
// what was typed last, a failing save keeps the window open and asks, and the window's snack
// messages outlive the page that showed them.
#include "AppWindowTest.h"
#include "app/settings/SettingsMessages.h"
#include "app/shell/QuillboxApp.h"
#include "app/shell/ShellMessages.h"
#include "support/gui/gui_test_window.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

class AppCloseTest : public AppWindowTest {
protected:
    void SetUp() override {
        AppWindowTest::SetUp();
        start();
    }

    // The vault's folder turns into a file: every save fails until it is restored (also for
    // root, whom permissions would not stop).
    void breakTheVaultFolder() {
        QDir parent = folder();
        ASSERT_TRUE(parent.rename(QStringLiteral("home"), QStringLiteral("moved")));
        QFile blocker(folderPath(QStringLiteral("home")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    void restoreTheVaultFolder() {
        QDir parent = folder();
        ASSERT_TRUE(parent.remove(QStringLiteral("home")));
        ASSERT_TRUE(parent.rename(QStringLiteral("moved"), QStringLiteral("home")));
    }
    // The window's close button, Alt+F4 and the app's SIGTERM handler all end in this.
    void closeTheWindow() { window().close(); }
    bool windowClosed() {
        return waitUntil([&] { return !window().isVisible(); });
    }
};

TEST_F(AppCloseTest, AnEditClosedAtOnceIsStoredBeforeTheWindowCloses) {
    createVault();
    send({"Почта", "логин ivan"});
    closeTheWindow();
    ASSERT_TRUE(windowClosed());
    // The program ends right after its window: nothing more is saved from here.
    stopApp();

    start();
    unlock();
    EXPECT_EQ(shownLines(), QStringList({"Почта", "логин ivan"}));
}

TEST_F(AppCloseTest, AnEditStillPendingWhenTheProgramQuitsIsStored) {
    // The session ends (or the program quits) without a close of the window.
    createVault();
    send({"Банк", "pin 4321"});
    bootstrap().app()->closeGuard()->saveBeforeExit();
    stopApp();

    start();
    unlock();
    EXPECT_EQ(shownLines(), QStringList({"Банк", "pin 4321"}));
}

TEST_F(AppCloseTest, WhenTheSaveFailsTheWindowStaysAndAsks) {
    struct Case {
        const char* answer;
        bool windowStays;
    };
    for (const Case& row : {Case{"closeWithoutSavingDialogCancel", true},
                            Case{"closeWithoutSavingDialogConfirm", false}}) {
        SCOPED_TRACE(row.answer);
        createVault();
        breakTheVaultFolder();
        send({"Почта", "логин ivan"});
        closeTheWindow();
        ASSERT_TRUE(waitForPopup(window(), "closeWithoutSavingDialog", true));
        EXPECT_EQ(text(item("closeWithoutSavingDialogText")),
                  QString::fromUtf16(shellmessages::closeWithoutSavingQuestion));
        EXPECT_EQ(text(item("closeWithoutSavingDialogCancel")), "Отмена");
        EXPECT_EQ(text(item("closeWithoutSavingDialogConfirm")), "Закрыть");
        saveScreenshot(window(), "app-close-without-saving");
        tap(QString::fromLatin1(row.answer));

        if (row.windowStays) {
            ASSERT_TRUE(waitForPopup(window(), "closeWithoutSavingDialog", false));
            EXPECT_TRUE(window().isVisible());
            EXPECT_EQ(shownLines(), QStringList({"Почта", "логин ivan"}));
            // Once the store works again, the next close stores the edit and goes through.
            restoreTheVaultFolder();
            closeTheWindow();
            ASSERT_TRUE(windowClosed());
            stopApp();
            start();
            unlock();
            EXPECT_EQ(shownLines(), QStringList({"Почта", "логин ivan"}));
        } else {
            EXPECT_TRUE(windowClosed());
            stopApp();
            restoreTheVaultFolder();
        }
        // The next case starts from an empty folder.
        stopApp();
        ASSERT_TRUE(QDir(folderPath(QStringLiteral("home"))).removeRecursively());
        ASSERT_TRUE(folder().mkdir(QStringLiteral("home")));
        start();
    }
}

TEST_F(AppCloseTest, EscapeAnswersTheCloseQuestionWithCancel) {
    createVault();
    breakTheVaultFolder();
    send({"Почта"});
    closeTheWindow();
    ASSERT_TRUE(waitForPopup(window(), "closeWithoutSavingDialog", true));
    QTest::keyClick(&window(), Qt::Key_Escape);
    ASSERT_TRUE(waitForPopup(window(), "closeWithoutSavingDialog", false));
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(shownLines(), QStringList({"Почта"}));
    restoreTheVaultFolder();
}

TEST_F(AppCloseTest, TheImportMessageIsStillShownOnTheAccessScreen) {
    createVault();
    send({"Почта"});
    QStringList shown;
    QObject::connect(bootstrap().app()->snacks(), &SnackQueue::shown, bootstrap().app(),
                     [&](const QString& text) { shown.append(text); });
    tap(QStringLiteral("settingsButton"));
    ASSERT_TRUE(waitForPopup(window(), "settingsDialog", true));
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    tap(QStringLiteral("exportBackupButton"));
    ASSERT_TRUE(waitUntil([&] { return !clipboard->text().isEmpty(); }));
    tap(QStringLiteral("importBackupButton"));
    ASSERT_TRUE(waitForPopup(window(), "importBackupDialog", true));
    item(QStringLiteral("importBackupField")).setProperty("text", clipboard->text());
    tap(QStringLiteral("importBackupSubmit"));

    // The import locks: the access screen shows the message of the import (after the one of the
    // export, still on screen when the lock came).
    ASSERT_TRUE(accessScreenShown());
    QQuickItem& snack = item(QStringLiteral("snackText"));
    const QString imported = QString::fromUtf16(settingsmessages::backupImported);
    ASSERT_TRUE(waitUntil([&] { return text(snack) == imported && snack.isVisible(); }));
    EXPECT_TRUE(accessScreenShown());
    EXPECT_EQ(shown, QStringList({QString::fromUtf16(settingsmessages::backupCopied), imported}));
    saveScreenshot(window(), "app-snack-after-import-lock");
}

}  // namespace
}  // namespace nimbral::test
