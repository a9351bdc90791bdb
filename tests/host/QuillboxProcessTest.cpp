// The window program as a user starts it, on the test's own X display, with a temporary home and
// no D-Bus session (the secure storage fails fast and counts as empty).
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace nimbral {
namespace {

class QuillboxProcessTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(_home.isValid()); }
    void TearDown() override {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished();
        }
    }

    void start(const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), _home.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), _home.path());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + _home.filePath(QStringLiteral("no-bus")));
        _process.setProcessEnvironment(environment);
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QStringLiteral(QUILLBOX_BINARY), arguments);
        ASSERT_TRUE(_process.waitForStarted());
    }

    // The program handles SIGTERM once it has got past the toolkit's start (its window exists):
    // the kernel lists the signals a process catches.
    bool catchesSigterm() {
        QFile status(QStringLiteral("/proc/%1/status").arg(_process.processId()));
        if (!status.open(QIODevice::ReadOnly)) {
            return false;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("SigCgt:")) {
                bool ok = false;
                const qulonglong caught = line.mid(7).trimmed().toULongLong(&ok, 16);
                return ok && (caught & (1ULL << (SIGTERM - 1))) != 0;
            }
        }
        return false;
    }

    QProcess& process() { return _process; }

private:
    QTemporaryDir _home;
    QProcess _process;
};

TEST_F(QuillboxProcessTest, TheToolkitsOwnOptionsChangeNothingAndSigtermClosesTheWindow) {
    const QStringList toolkitOptions = {"-platformpluginpath", "/nonexistent", "-platform",
                                        "nonexistent"};
    for (const QStringList& arguments : {QStringList(), toolkitOptions}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        start(arguments);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return catchesSigterm() || process().state() == QProcess::NotRunning; }, 30000));
        ASSERT_EQ(process().state(), QProcess::Running)
            << "the program ended at start: " << process().exitCode();

        // Like the window's close button: no vault is open, so the window closes and the
        // program ends normally.
        ASSERT_EQ(::kill(static_cast<pid_t>(process().processId()), SIGTERM), 0);
        ASSERT_TRUE(process().waitForFinished(30000));
        EXPECT_EQ(process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process().exitCode(), 0);
    }
}

}  // namespace
}  // namespace nimbral
