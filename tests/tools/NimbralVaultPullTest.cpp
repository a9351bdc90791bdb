// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// nimbral-vault pull, run as a process against a sync service in this test's process.

#include "core/sync/HttpSyncApi.h"
#include "core/sync/SyncEndpoint.h"
#include "core/vault/EncryptedBackup.h"
#include "support/sync/AwaitTask.h"
#include "support/sync/LocalSyncService.h"
#include "support/test_paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace nimbral {
namespace {

const QString kMasterPassword = QStringLiteral("корректная лошадь 🐴 battery");
const QString kSyncPassword = QStringLiteral("sync pass 🔑 1");

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the tool with its standard input, keeping this thread's event loop (and so the service)
// running while it works.
ToolRun runTool(const QStringList& arguments, const QByteArray& input) {
    QProcess process;
    process.start(QStringLiteral(NIMBRAL_VAULT_BINARY), arguments);
    process.write(input);
    process.closeWriteChannel();
    QElapsedTimer guard;
    guard.start();
    while (process.state() != QProcess::NotRunning && guard.elapsed() < 120'000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "nimbral-vault did not end";
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class NimbralVaultPullTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // The account that the app filled: a real vault, uploaded once.
        session = test::awaitTask(api.connect(
            QStringLiteral("anna@example.com"), kSyncPassword, QStringLiteral("PC"),
            QStringLiteral("desktop-client:PC"), QStringLiteral("local-device-package:PC")));
        uploaded =
            EncryptedBackup::read(test::readFixture(QStringLiteral("reference-backup.json")));
        ASSERT_EQ(test::awaitTask(api.uploadVault(0, uploaded, session)), 1);
    }

    QStringList pullArguments(const QString& server, const QString& email,
                              const QString& output) const {
        return {QStringLiteral("pull"),
                QStringLiteral("--server"),
                server,
                QStringLiteral("--email"),
                email,
                output};
    }

    // The devices of an account, seen from a session of its own.
    QStringList deviceNames(const SyncSession& of) {
        QStringList names;
        for (const TrustedDevice& device : test::awaitTask(api.listDevices(of))) {
            names.append(device.name + (device.revoked ? QStringLiteral(" (revoked)") : QString()));
        }
        return names;
    }

    test::LocalSyncService service;
    QNetworkAccessManager network;
    SyncEndpoint endpoint{service.address()};
    HttpSyncApi api{network, endpoint};
    EncryptedVaultBundle uploaded;
    SyncSession session;  // the app's, on "PC"
    QTemporaryDir folder;
};

TEST_F(NimbralVaultPullTest, WritesTheLatestVaultFileThatDecryptOpens) {
    const QString output = folder.filePath(QStringLiteral("pulled/vault.json"));
    const ToolRun pulled = runTool(pullArguments(QStringLiteral("  ") + service.address().text(),
                                                 QStringLiteral(" Anna@Example.com "), output),
                                   kSyncPassword.toUtf8() + "\n");
    EXPECT_EQ(pulled.exitCode, 0) << pulled.err.toStdString();
    EXPECT_TRUE(pulled.out.isEmpty());
    EXPECT_FALSE(pulled.err.contains(kSyncPassword.toUtf8()));
    EXPECT_EQ(readFile(output), uploaded.toJsonText());
    // The pull signed its device out again: the account holds the app's device only.
    EXPECT_EQ(deviceNames(session), QStringList({QStringLiteral("PC")}));

    const ToolRun decrypted =
        runTool({QStringLiteral("decrypt"), output}, kMasterPassword.toUtf8() + "\n");
    EXPECT_EQ(decrypted.exitCode, 0) << decrypted.err.toStdString();
    EXPECT_EQ(decrypted.out, test::readFixture(QStringLiteral("reference-vault.json")));
}

struct FailureCase {
    const char* name;
    // The arguments after "pull", given the service's address and an output path.
    std::function<QStringList(const QString& server, const QString& output)> arguments;
    QByteArray input;
    const char* message;
};

TEST_F(NimbralVaultPullTest, FailuresSayWhyInOneLineAndWriteNothing) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString unreachable = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    const QByteArray password = kSyncPassword.toUtf8() + "\n";
    const QString anna = QStringLiteral("anna@example.com");

    const FailureCase cases[] = {
        {"wrong sync password",
         [&](const QString& server, const QString& output) {
             return QStringList{QStringLiteral("--server"), server, QStringLiteral("--email"), anna,
                                output};
         },
         "sync pass 🔑 2\n", "wrong e-mail or sync password"},
        {"account without a vault",
         [&](const QString& server, const QString& output) {
             return QStringList{QStringLiteral("--email"), QStringLiteral("ben@example.com"),
                                QStringLiteral("--server"), server, output};
         },
         password, "holds no vault yet"},
        {"unreachable service",
         [&](const QString&, const QString& output) {
             return QStringList{QStringLiteral("--server"), unreachable, QStringLiteral("--email"),
                                anna, output};
         },
         password, "cannot be reached"},
        {"plain http to another machine",
         [&](const QString&, const QString& output) {
             return QStringList{QStringLiteral("--server"),
                                QStringLiteral("http://sync.example.org"),
                                QStringLiteral("--email"), anna, output};
         },
         password,
         "the sync service's address must start with https:// (http:// only for this machine)"},
        {"not an address",
         [&](const QString&, const QString& output) {
             return QStringList{QStringLiteral("--server"), QStringLiteral("sync.example.org"),
                                QStringLiteral("--email"), anna, output};
         },
         password,
         "the sync service's address must start with https:// (http:// only for this machine)"},
        {"output first, then the options",
         [&](const QString&, const QString& output) {
             return QStringList{output, QStringLiteral("--email"),
                                QStringLiteral("ben@example.com"), QStringLiteral("--server"),
                                service.address().text()};
         },
         password, "holds no vault yet"},
        {"no sync password",
         [&](const QString& server, const QString& output) {
             return QStringList{QStringLiteral("--server"), server, QStringLiteral("--email"), anna,
                                output};
         },
         "", "no sync password"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString output = folder.filePath(QString::fromUtf8(c.name) + QStringLiteral(".json"));
        const ToolRun run = runTool(
            QStringList{QStringLiteral("pull")} + c.arguments(service.address().text(), output),
            c.input);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(kSyncPassword.toUtf8()));
        EXPECT_FALSE(QFile::exists(output));
    }
}

// Each run signs in as a new device and leaves with it, whether the download worked or not: runs
// do not pile devices up on the account.
TEST_F(NimbralVaultPullTest, RepeatedPullsLeaveNoDeviceOrSessionBehind) {
    for (int run = 0; run < 4; ++run) {
        const QString output = folder.filePath(QStringLiteral("vault-%1.json").arg(run));
        const ToolRun pulled = runTool(
            pullArguments(service.address().text(), QStringLiteral("anna@example.com"), output),
            kSyncPassword.toUtf8() + "\n");
        EXPECT_EQ(pulled.exitCode, 0) << pulled.err.toStdString();
        EXPECT_TRUE(pulled.err.isEmpty()) << pulled.err.toStdString();
    }
    EXPECT_EQ(deviceNames(session), QStringList({QStringLiteral("PC")}));

    // An account without a vault: the pull fails, and its device is gone all the same.
    const ToolRun empty =
        runTool(pullArguments(service.address().text(), QStringLiteral("ben@example.com"),
                              folder.filePath(QStringLiteral("ben.json"))),
                kSyncPassword.toUtf8() + "\n");
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_TRUE(empty.err.contains("holds no vault yet")) << empty.err.toStdString();
    const SyncSession ben = test::awaitTask(api.connect(
        QStringLiteral("ben@example.com"), kSyncPassword, QStringLiteral("Laptop"),
        QStringLiteral("desktop-client:Laptop"), QStringLiteral("local-device-package:Laptop")));
    EXPECT_EQ(deviceNames(ben), QStringList({QStringLiteral("Laptop")}));
}

TEST_F(NimbralVaultPullTest, AnExistingFileIsNotReplaced) {
    const QString output = folder.filePath(QStringLiteral("vault.json"));
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("mine");
    file.close();

    const ToolRun run =
        runTool(pullArguments(service.address().text(), QStringLiteral("anna@example.com"), output),
                kSyncPassword.toUtf8() + "\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("already exists")) << run.err.toStdString();
    EXPECT_EQ(readFile(output), "mine");
}

// A command line that is not understood is refused before anything is read or sent: one line
// that says what is wrong and points to the command's help, exit code 2.
TEST_F(NimbralVaultPullTest, IncompleteArgumentsAreRefusedInOneLineWithAHint) {
    const QString output = folder.filePath(QStringLiteral("vault.json"));
    const QString server = service.address().text();
    const QString email = QStringLiteral("a@b.c");
    struct UsageCase {
        QStringList arguments;  // after "pull"
        const char* message;
    };
    const UsageCase cases[] = {
        {{}, "--server URL is missing"},
        {{QStringLiteral("--server"), server, output}, "--email EMAIL is missing"},
        {{QStringLiteral("--email"), email, output}, "--server URL is missing"},
        {{QStringLiteral("--server"), server, QStringLiteral("--email"), email},
         "OUTPUT_FILE is missing"},
        {{QStringLiteral("--server"), server, QStringLiteral("--email"), email, output,
          QStringLiteral("second")},
         "unexpected argument 'second'"},
        {{QStringLiteral("--server"), server, QStringLiteral("--server"), server,
          QStringLiteral("--email"), email, output},
         "--server is given twice"},
        {{QStringLiteral("--server"), server, QStringLiteral("--email"), email, output,
          QStringLiteral("--recovery")},
         "unknown option 'recovery'"},
        {{output, QStringLiteral("--server")}, "missing value after '--server'"},
    };
    for (const UsageCase& c : cases) {
        const QStringList arguments = QStringList{QStringLiteral("pull")} + c.arguments;
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const ToolRun run = runTool(arguments, kSyncPassword.toUtf8() + "\n");
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith("nimbral-vault pull: ")) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("(see 'nimbral-vault pull --help')")) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(output));
    }
    // Nothing signed in.
    EXPECT_EQ(deviceNames(session), QStringList({QStringLiteral("PC")}));
}

}  // namespace
}  // namespace nimbral
