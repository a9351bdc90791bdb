// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The automatic lock in the whole app: after the chosen time without input, never with "Никогда",
// and when the session reports a locked screen, sleep or its end. Each lock is the ordinary one:
// what was typed last is stored before the access screen shows (and, before a sleep, before the
// session is told that the machine may sleep).
#include "AppWindowTest.h"
#include "app/shell/QuillboxApp.h"
#include "support/gui/gui_test_window.h"

#include <QTest>
#include <QTimer>

#include <stdexcept>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace nimbral::test {
namespace {

// Every choice of idle time set to the same duration.
AppDurations idleAfter(std::chrono::milliseconds idle) {
    AppDurations durations;
    durations.autoLockShort = idle;
    durations.autoLockDefault = idle;
    durations.autoLockLong = idle;
    return durations;
}

class AutoLockTest : public AppWindowTest {
protected:
    QTimer& idleTimer() {
        // The app exists once the crypto has loaded on the worker.
        if (!QTest::qWaitFor([&] { return bootstrap().app() != nullptr; })) {
            throw std::runtime_error("the app did not start");
        }
        auto* timer =
            bootstrap().app()->autoLock().findChild<QTimer*>(QStringLiteral("autoLockTimer"));
        if (timer == nullptr) {
            throw std::runtime_error("no idle timer");
        }
        return *timer;
    }
    // What the vault shows after the next unlock.
    QStringList linesAfterUnlock() {
        unlock();
        return shownLines();
    }
};

TEST_F(AutoLockTest, AfterTheIdleTimeTheVaultLocksAndWhatWasTypedIsStored) {
    // Long enough for the typing in between, which keeps it from running out.
    start(idleAfter(2s));
    createVault();
    send({"Почта", "логин ivan"});
    ASSERT_TRUE(accessScreenShown());
    EXPECT_EQ(linesAfterUnlock(), QStringList({"Почта", "логин ivan"}));
    // Each unlock starts the idle time anew.
    ASSERT_TRUE(accessScreenShown());
}

TEST_F(AutoLockTest, InputStartsTheIdleTimeAnew) {
    start(idleAfter(1h));
    EXPECT_FALSE(idleTimer().isActive()) << "no vault is open";
    createVault();
    ASSERT_TRUE(idleTimer().isActive());
    struct Input {
        const char* name;
        std::function<void()> give;
    };
    const QList<Input> inputs = {
        {"key", [&] { QTest::keyClick(&window(), Qt::Key_Shift); }},
        {"mouse move", [&] { QTest::mouseMove(&window(), QPoint(300, 300)); }},
        {"click", [&] { QTest::mouseClick(&window(), Qt::LeftButton, {}, QPoint(500, 60)); }},
    };
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        QTest::qWait(30);
        const int leftBefore = idleTimer().remainingTime();
        input.give();
        // The event may reach the application filter a turn of the event loop later.
        EXPECT_TRUE(QTest::qWaitFor([&] { return idleTimer().remainingTime() > leftBefore; }));
        EXPECT_TRUE(idleTimer().isActive());
    }
}

TEST_F(AutoLockTest, NeverKeepsTheVaultOpenAndAnotherChoiceAppliesAtOnce) {
    AppDurations durations;
    durations.autoLockShort = 100ms;
    durations.autoLockDefault = 1h;
    // Tall enough for the whole settings dialog.
    start(durations, QSize(1000, 1040));
    createVault();
    tap(QStringLiteral("settingsButton"));
    ASSERT_TRUE(waitForPopup(window(), "settingsDialog", true));
    const QList<QQuickItem*> choices = visibleItems(QStringLiteral("autoLockChoice"));
    ASSERT_EQ(texts(choices), QStringList({"5 минут", "15 минут", "1 час", "Никогда"}));
    EXPECT_TRUE(choices[1]->property("checked").toBool()) << "15 minutes is the default";
    tap(*choices[3]);
    ASSERT_TRUE(choices[3]->property("checked").toBool());
    saveScreenshot(window(), "settings-auto-lock-never");
    EXPECT_FALSE(idleTimer().isActive());
    // Longer than the shortest choice: still open.
    QTest::qWait(300);
    EXPECT_EQ(findVisibleItem(window(), QStringLiteral("masterPasswordField")), nullptr);

    // "5 минут" (shortened here) applies at once.
    tap(*choices[0]);
    EXPECT_TRUE(idleTimer().isActive());
    EXPECT_TRUE(accessScreenShown());
}

TEST_F(AutoLockTest, TheSessionsLockSleepAndEndLockAfterStoringTheEdit) {
    for (const SessionEvents::Reason reason :
         {SessionEvents::Reason::ScreenLocked, SessionEvents::Reason::Sleeping,
          SessionEvents::Reason::SessionEnding}) {
        SCOPED_TRACE(static_cast<int>(reason));
        start(idleAfter(1h));
        createVault();
        send({"Банк"});
        SessionEvents& events = bootstrap().app()->services().sessionEvents();
        // Before a sleep the session is told when the machine may go, and only once the vault is
        // gone from the window.
        QList<bool> sleepAllowedWithVaultOpen;
        QObject::connect(&events, &SessionEvents::sleepMayProceed, &events, [&] {
            sleepAllowedWithVaultOpen.append(bootstrap().app()->workspaceHost()->home() != nullptr);
        });
        Q_EMIT events.lockRequested(reason);
        ASSERT_TRUE(accessScreenShown());
        if (reason == SessionEvents::Reason::Sleeping) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !sleepAllowedWithVaultOpen.isEmpty(); }));
            EXPECT_EQ(sleepAllowedWithVaultOpen, QList<bool>({false}));
            // With no vault open there is nothing to wait for.
            Q_EMIT events.lockRequested(reason);
            EXPECT_EQ(sleepAllowedWithVaultOpen, QList<bool>({false, false}));
        } else {
            QCoreApplication::processEvents();
            EXPECT_TRUE(sleepAllowedWithVaultOpen.isEmpty());
        }
        EXPECT_EQ(linesAfterUnlock(), QStringList({"Банк"}));
        stopApp();
        ASSERT_TRUE(QDir(folderPath(QStringLiteral("home"))).removeRecursively());
        ASSERT_TRUE(folder().mkdir(QStringLiteral("home")));
    }
}

}  // namespace
}  // namespace nimbral::test
