// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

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

    void start(const QStringList& arguments,
               const QProcessEnvironment& extraEnvironment = QProcessEnvironment()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(extraEnvironment);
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
    QString homePath() const { return _home.path(); }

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

TEST_F(QuillboxProcessTest, VersionAndHelpAnswerWithoutTheToolkit) {
    // A toolkit started on a platform that does not exist aborts the program: an answer that
    // opened the window would end in that failure instead.
    QProcessEnvironment noPlatform;
    noPlatform.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("nonexistent"));
    const QString version = QStringLiteral("quillbox " NIMBRAL_VERSION "\n");
    const QString help = QStringLiteral("usage: quillbox [--help | --version]");
    const QString vaultFile = homePath() + QStringLiteral("/.nimbral/vault.json\n");
    struct Case {
        QStringList arguments;
        QString expected;
    };
    const Case cases[] = {
        {{"--version"}, version},
        {{"-platform", "nonexistent", "--version"}, version},
        {{"--help"}, help},
        {{"-h"}, help},
        {{"--version", "--help"}, version},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        start(c.arguments, noPlatform);
        ASSERT_TRUE(process().waitForFinished(30000));
        EXPECT_EQ(process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process().exitCode(), 0);
        const QString output = QString::fromLocal8Bit(process().readAllStandardOutput());
        if (c.expected == help) {
            EXPECT_TRUE(output.startsWith(help)) << output.toStdString();
            EXPECT_TRUE(output.contains(vaultFile)) << output.toStdString();
        } else {
            EXPECT_EQ(output, c.expected);
        }
    }
}

}  // namespace
}  // namespace nimbral
