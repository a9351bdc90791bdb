// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The nimbral-sync program itself: one command starts it, and its log tells method, route and
// status only.

#include "SyncTestServer.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace nimbral::server::test {
namespace {

class ProcessTest : public ServerTest {};

// This process's environment without the service's own settings: those of a service the
// developer runs by hand must not reach the one under test.
QProcessEnvironment environmentWithoutServiceSettings() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : env.keys()) {
        if (name.startsWith(QLatin1String("NIMBRAL_SYNC_"))) {
            env.remove(name);
        }
    }
    return env;
}

TEST_P(ProcessTest, RunsWithOneCommandAndLogsNoSecrets) {
    QTemporaryDir workDir;
    QProcess process;
    process.setWorkingDirectory(workDir.path());
    QProcessEnvironment env = environmentWithoutServiceSettings();
    env.insert("NIMBRAL_SYNC_PORT", "0");
    env.insert("NIMBRAL_SYNC_ARGON2_OPSLIMIT", "1");
    env.insert("NIMBRAL_SYNC_ARGON2_MEMLIMIT", "8K");
    if (backendUnderTest() == Backend::postgres) {
        env.insert("NIMBRAL_SYNC_DATABASE", _database->location());
    }
    process.setProcessEnvironment(env);
    process.start(NIMBRAL_SYNC_BINARY, {});
    ASSERT_TRUE(process.waitForStarted());

    QByteArray log;
    quint16 port = 0;
    const QRegularExpression listening(R"(listening on http://127\.0\.0\.1:(\d+) )");
    ASSERT_TRUE(waitUntil([&] {
        log += process.readAllStandardError();
        const auto match = listening.match(QString::fromUtf8(log));
        port = match.hasMatch() ? match.captured(1).toUShort() : 0;
        return port != 0 || process.state() == QProcess::NotRunning;
    })) << log.toStdString();
    ASSERT_NE(port, 0) << log.toStdString();
    EXPECT_TRUE(
        log.contains(backendUnderTest() == Backend::postgres ? "(PostgreSQL)" : "(SQLite)"));
    if (backendUnderTest() == Backend::sqlite) {
        EXPECT_TRUE(QFile::exists(workDir.filePath("nimbral-sync.sqlite3")));
    }

    HttpClient client(port);
    const Reply connected =
        client.post("/auth/connect",
                    connectBody("log-check@example.org", "PASSWORD-MARKER-1", "DEVICE-MARKER"));
    ASSERT_EQ(connected.status, 200) << connected.raw.toStdString();
    const std::string token = connected.json["token"];
    EXPECT_EQ(client.get("/chat/users?email=QUERY-MARKER%40example.org", token).status, 200);
    EXPECT_EQ(
        client.post("/vault/versions", uploadBody(0, sampleBlob("BODY-MARKER")), token).status,
        201);
    EXPECT_EQ(client.get("/secret-path-marker?x=1", token).status, 404);
    ChatSocket socket;
    ASSERT_TRUE(socket.open(port, token));
    EXPECT_EQ(client.post("/auth/refresh", nlohmann::json::object(), token).status, 200);
    EXPECT_TRUE(socket.waitForClose());

    process.terminate();
    ASSERT_TRUE(process.waitForFinished(30'000));
    log += process.readAllStandardError() + process.readAllStandardOutput();

    const QString text = QString::fromUtf8(log);
    for (const char* line :
         {"POST /auth/connect 200", "GET /chat/users 200", "POST /vault/versions 201", "GET - 404",
          "GET /chat/ws 101", "POST /auth/refresh 200"}) {
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line << " missing from:\n"
                                                        << log.toStdString();
    }
    QStringList secrets = {QString::fromStdString(token),
                           "PASSWORD-MARKER",
                           "DEVICE-MARKER",
                           "QUERY-MARKER",
                           "BODY-MARKER",
                           "secret-path-marker",
                           "log-check",
                           "token="};
    if (!_database->password().isEmpty()) {
        secrets << _database->password();
    }
    for (const QString& secret : secrets) {
        EXPECT_FALSE(text.contains(secret)) << secret.toStdString() << " leaked into:\n"
                                            << log.toStdString();
    }
}

TEST_P(ProcessTest, KeepsTheSqliteFilesPrivateAtEveryStart) {
    if (backendUnderTest() != Backend::sqlite) {
        GTEST_SKIP() << "PostgreSQL keeps its own files";
    }
    QTemporaryDir dir;
    const QString folder = dir.filePath("data/sync");
    const QString path = folder + "/sync.sqlite3";
    const auto permissions = [](const QString& file) {
        return QFileInfo(file).permissions() &
               (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    };
    ServerConfig config = baseConfig();
    config.database = path;
    start(config);
    _servers.clear();
    EXPECT_EQ(permissions(folder), QFileDevice::Permissions()) << "a folder it created";
    EXPECT_EQ(permissions(path), QFileDevice::Permissions());

    // A file restored with wider permissions, and a journal left beside it, are tightened.
    const auto wide = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                      QFileDevice::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(path, wide));
    QFile journal(path + "-journal");
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.close();
    ASSERT_TRUE(QFile::setPermissions(journal.fileName(), wide));
    start(config);
    EXPECT_EQ(permissions(path), QFileDevice::Permissions());
    EXPECT_EQ(permissions(journal.fileName()), QFileDevice::Permissions());
}

TEST_P(ProcessTest, RefusesABadOptionWithoutStarting) {
    QProcess process;
    process.setProcessEnvironment(environmentWithoutServiceSettings());
    process.start(NIMBRAL_SYNC_BINARY, {"--database", "postgresql://user:HIDDEN@[bad"});
    ASSERT_TRUE(process.waitForFinished(30'000));
    EXPECT_NE(process.exitCode(), 0);
    const QByteArray output = process.readAllStandardError() + process.readAllStandardOutput();
    EXPECT_FALSE(output.isEmpty());
    EXPECT_FALSE(output.contains("HIDDEN")) << output.toStdString();
}

NIMBRAL_FOR_EACH_BACKEND(ProcessTest);

}  // namespace
}  // namespace nimbral::server::test
