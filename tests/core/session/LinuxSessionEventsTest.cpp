// Runs inside dbus-run-session: a fake logind and the screen savers' signals are sent over the
// private bus from a connection of their own, and LinuxSessionEvents hears them through the real
// bus daemon (the private bus stands in for both the system and the session bus).
#include "core/session/LinuxSessionEvents.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace nimbral {
namespace {

const QString login1Service = QStringLiteral("org.freedesktop.login1");
const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");

// logind's manager as far as the app asks it: the session of a process.
class FakeLogindManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    QList<uint> askedPids;

public Q_SLOTS:
    QDBusObjectPath GetSessionByPID(uint pid) {
        askedPids.append(pid);
        return QDBusObjectPath(sessionPath);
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

}  // namespace
}  // namespace nimbral

#include "LinuxSessionEventsTest.moc"
