// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Runs inside dbus-run-session: a fake logind and the screen savers' signals are sent over the
// private bus from a connection of their own, and LinuxSessionEvents hears them through the real
// bus daemon (the private bus stands in for both the system and the session bus).
#include "core/session/LinuxSessionEvents.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include <poll.h>
#include <unistd.h>

namespace nimbral {
namespace {

const QString login1Service = QStringLiteral("org.freedesktop.login1");
const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");

// logind's manager as far as the app asks it: the session of a process, and inhibitors. Each
// inhibitor is the write end of a pipe; the fake keeps the read end, which reports a hang-up once
// every copy of the write end is closed, as logind notices a released inhibitor.
class FakeLogindManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    struct Inhibitor {
        QString what;
        QString mode;
        int readEnd;
    };
    QList<uint> askedPids;
    QList<Inhibitor> inhibitors;

    ~FakeLogindManager() override {
        for (const Inhibitor& inhibitor : std::as_const(inhibitors)) {
            ::close(inhibitor.readEnd);
        }
    }
    static bool released(const Inhibitor& inhibitor) {
        pollfd polled{.fd = inhibitor.readEnd, .events = POLLIN, .revents = 0};
        return ::poll(&polled, 1, 0) == 1 && (polled.revents & POLLHUP) != 0;
    }

public Q_SLOTS:
    QDBusObjectPath GetSessionByPID(uint pid) {
        askedPids.append(pid);
        return QDBusObjectPath(sessionPath);
    }
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& /*who*/,
                                    const QString& /*why*/, const QString& mode) {
        int ends[2];
        if (::pipe(ends) != 0) {
            return {};
        }
        inhibitors.append({what, mode, ends[0]});
        // The descriptor object holds its own copy.
        QDBusUnixFileDescriptor given(ends[1]);
        ::close(ends[1]);
        return given;
    }
};

using Reason = SessionEvents::Reason;

class LinuxSessionEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("NIMBRAL_PRIVATE_BUS")) {
            GTEST_SKIP() << "runs only on the private bus that CTest starts";
        }
        ASSERT_TRUE(fakeBus.isConnected());
        ASSERT_TRUE(fakeBus.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager,
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(fakeBus.registerService(login1Service));
        events = std::make_unique<LinuxSessionEvents>(QDBusConnection::sessionBus(),
                                                      QDBusConnection::sessionBus());
        spy = std::make_unique<QSignalSpy>(events.get(), &SessionEvents::lockRequested);
        ASSERT_TRUE(QTest::qWaitFor([&] { return events->watchesSessionLock(); }, 20000));
    }
    void TearDown() override {
        if (fakeBus.isConnected()) {
            fakeBus.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
            fakeBus.unregisterService(login1Service);
        }
    }

    void signal(const QString& path, const QString& interface, const QString& name,
                const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
        message.setArguments(arguments);
        ASSERT_TRUE(fakeBus.send(message));
    }
    // The reasons of the lock requests heard so far, once `count` have arrived.
    QList<Reason> reasons(qsizetype count) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return spy->size() >= count; }, 20000));
        QList<Reason> heard;
        for (const QList<QVariant>& call : std::as_const(*spy)) {
            heard.append(call.at(0).value<Reason>());
        }
        return heard;
    }

    QDBusConnection fakeBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-logind"));
    FakeLogindManager manager;
    std::unique_ptr<LinuxSessionEvents> events;
    std::unique_ptr<QSignalSpy> spy;
};

TEST_F(LinuxSessionEventsTest, TheSessionsLockSleepShutdownAndScreenSaversAskForALock) {
    EXPECT_EQ(manager.askedPids,
              QList<uint>({static_cast<uint>(QCoreApplication::applicationPid())}));
    const QString logind = QStringLiteral("org.freedesktop.login1.Manager");
    struct Case {
        const char* name;
        QString path;
        QString interface;
        QString member;
        QVariantList arguments;
        std::optional<Reason> expected;
    };
    const QList<Case> cases = {
        {"session lock",
         sessionPath,
         "org.freedesktop.login1.Session",
         "Lock",
         {},
         Reason::ScreenLocked},
        {"before sleep",
         "/org/freedesktop/login1",
         logind,
         "PrepareForSleep",
         {true},
         Reason::Sleeping},
        {"after sleep",
         "/org/freedesktop/login1",
         logind,
         "PrepareForSleep",
         {false},
         std::nullopt},
        {"before shutdown",
         "/org/freedesktop/login1",
         logind,
         "PrepareForShutdown",
         {true},
         Reason::SessionEnding},
        {"freedesktop screen saver on",
         "/org/freedesktop/ScreenSaver",
         "org.freedesktop.ScreenSaver",
         "ActiveChanged",
         {true},
         Reason::ScreenLocked},
        {"KDE screen saver on",
         "/ScreenSaver",
         "org.freedesktop.ScreenSaver",
         "ActiveChanged",
         {true},
         Reason::ScreenLocked},
        {"screen saver off",
         "/org/freedesktop/ScreenSaver",
         "org.freedesktop.ScreenSaver",
         "ActiveChanged",
         {false},
         std::nullopt},
        {"GNOME screen saver on",
         "/org/gnome/ScreenSaver",
         "org.gnome.ScreenSaver",
         "ActiveChanged",
         {true},
         Reason::ScreenLocked},
        {"another session's lock",
         "/org/freedesktop/login1/session/_32",
         "org.freedesktop.login1.Session",
         "Lock",
         {},
         std::nullopt},
    };
    // Each case is followed by a marker that always asks for a lock: when the marker arrives,
    // the case's own signal (sent before it on the same connection) has been handled.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        spy->clear();
        signal(row.path, row.interface, row.member, row.arguments);
        signal("/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", {true});
        const qsizetype expectedCount = row.expected ? 2 : 1;
        const QList<Reason> heard = reasons(expectedCount);
        ASSERT_EQ(heard.size(), expectedCount);
        if (row.expected) {
            EXPECT_EQ(heard.first(), *row.expected);
        }
    }
}

TEST_F(LinuxSessionEventsTest, SleepWaitsForTheLockUntilTheAppHasLocked) {
    ASSERT_TRUE(QDBusConnection::sessionBus().connectionCapabilities().testFlag(
        QDBusConnection::UnixFileDescriptorPassing));
    ASSERT_TRUE(QTest::qWaitFor([&] { return events->delaysSleep(); }, 20000));
    ASSERT_EQ(manager.inhibitors.size(), 1);
    EXPECT_EQ(manager.inhibitors[0].what, "sleep");
    EXPECT_EQ(manager.inhibitors[0].mode, "delay");
    EXPECT_FALSE(FakeLogindManager::released(manager.inhibitors[0]));

    QSignalSpy resumed(events.get(), &SessionEvents::resumed);
    // Asking for the lock does not let the machine sleep yet: the lock saves first.
    signal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", {true});
    ASSERT_EQ(reasons(1), QList<Reason>({Reason::Sleeping}));
    EXPECT_EQ(resumed.count(), 0);
    EXPECT_TRUE(events->delaysSleep());
    EXPECT_FALSE(FakeLogindManager::released(manager.inhibitors[0]));

    // Once the app has locked, logind sees the inhibitor go.
    events->lockedForSleep();
    EXPECT_FALSE(events->delaysSleep());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return FakeLogindManager::released(manager.inhibitors[0]); }, 20000));

    // After waking, the app hears of it (its connections may be dead), and a new one is taken
    // for the next sleep.
    signal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", {false});
    ASSERT_TRUE(QTest::qWaitFor([&] { return resumed.count() == 1; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return events->delaysSleep(); }, 20000));
    ASSERT_EQ(manager.inhibitors.size(), 2);
    EXPECT_FALSE(FakeLogindManager::released(manager.inhibitors[1]));
}

}  // namespace
}  // namespace nimbral

#include "LinuxSessionEventsTest.moc"
