// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What an operator runs: the health check, the users commands on the service's own settings, and
// the list of settings that --help, docs/server.md and the package's settings file share.

#include "SyncTestServer.h"

#include "server/UsersCommand.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>

namespace nimbral::server::test {
namespace {

using nlohmann::json;

class OperatorsTest : public ServerTest {
protected:
    // Runs the users command in this process; returns its exit code.
    int users(const QStringList& arguments, QString input = {}) {
        QTextStream in(&input);
        _output.clear();
        _errors.clear();
        QTextStream out(&_output);
        QTextStream err(&_errors);
        return runUsersCommand(baseConfig(), arguments, in, out, err);
    }
    QString _output;
    QString _errors;
};

// The environment of a process without the developer's own service settings.
QProcessEnvironment cleanEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : env.keys()) {
        if (name.startsWith(QLatin1String("NIMBRAL_SYNC_"))) {
            env.remove(name);
        }
    }
    return env;
}

struct ProgramRun {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;  // PostgreSQL's notices among them
};

ProgramRun runProgram(const QStringList& arguments, const QProcessEnvironment& env,
                      const QString& workingDirectory, const QByteArray& input = {}) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workingDirectory);
    process.start(NIMBRAL_SYNC_BINARY, arguments);
    EXPECT_TRUE(process.waitForStarted());
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60'000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

TEST_P(OperatorsTest, HealthAnswersWithoutASessionAndTellsNothing) {
    start();
    connect("ann@example.org");
    for (const std::string& token : {std::string(), std::string("not-a-token")}) {
        const Reply reply = http().get("/health", token);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.raw, QByteArray(R"({"status":"ok"})"));
    }
    EXPECT_EQ(http().post("/health", json::object()).status, 405);
}

// Without a database named, the users commands once opened ./nimbral-sync.sqlite3, creating an
// empty one beside wherever they ran, and said nothing.
TEST_P(OperatorsTest, UsersCommandsNeedTheDatabaseNamed) {
    QTemporaryDir workDir;
    QProcessEnvironment env = cleanEnvironment();
    // A settings file that names no database (the package's own may exist on this machine).
    const QString settings = workDir.filePath("settings.env");
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# nothing but the port\nNIMBRAL_SYNC_PORT=8787\n");
    file.close();
    env.insert("NIMBRAL_SYNC_ENV_FILE", settings);
    for (const QStringList& command :
         {QStringList{"users", "list"}, QStringList{"users", "add", "ann@example.org"},
          QStringList{"users", "set-password", "ann@example.org"}}) {
        const ProgramRun run = runProgram(command, env, workDir.path(), "ann-pass-1\n");
        EXPECT_EQ(run.exitCode, 2) << command.join(' ').toStdString();
        EXPECT_TRUE(run.errors.contains("--database")) << run.errors.toStdString();
    }
    EXPECT_EQ(QDir(workDir.path()).entryList(QDir::Files), QStringList{"settings.env"});
}

// The package's unit gives the service its settings file as its environment; the commands read
// the same file, under the environment and the command line.
TEST_P(OperatorsTest, UsersCommandsReadTheServicesSettingsFile) {
    QTemporaryDir workDir;
    const QString settings = workDir.filePath("nimbral-sync.env");
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "# as the package writes it\n"
        "NIMBRAL_SYNC_DATABASE=\"" +
        _database->location().toUtf8() +
        "\"\n"
        "  NIMBRAL_SYNC_ARGON2_OPSLIMIT = 1\n"
        "NIMBRAL_SYNC_ARGON2_MEMLIMIT='8K'\n"
        "# NIMBRAL_SYNC_PORT=8787\n");
    file.close();
    QProcessEnvironment env = cleanEnvironment();

    const ProgramRun add = runProgram({"--env-file", settings, "users", "add", "ann@example.org"},
                                      env, workDir.path(), "ann-pass-1\n");
    EXPECT_EQ(add.exitCode, 0) << add.errors.toStdString();
    env.insert("NIMBRAL_SYNC_ENV_FILE", settings);
    const ProgramRun list = runProgram({"users", "list"}, env, workDir.path());
    EXPECT_EQ(list.exitCode, 0) << list.errors.toStdString();
    EXPECT_TRUE(list.output.startsWith("ann@example.org\t")) << list.output.toStdString();
    // The environment wins over the file: a database elsewhere is another database.
    env.insert("NIMBRAL_SYNC_DATABASE", workDir.filePath("other.sqlite3"));
    const ProgramRun other = runProgram({"users", "list"}, env, workDir.path());
    EXPECT_EQ(other.exitCode, 0) << other.errors.toStdString();
    EXPECT_TRUE(other.output.isEmpty()) << other.output.toStdString();
    // A settings file that was named but cannot be read stops the command.
    env.insert("NIMBRAL_SYNC_ENV_FILE", workDir.filePath("missing.env"));
    const ProgramRun missing = runProgram({"users", "list"}, env, workDir.path());
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.errors.contains("missing.env")) << missing.errors.toStdString();

    // The service signs Ann in with the password the command stored.
    start();
    EXPECT_EQ(http().post("/auth/connect", connectBody("ann@example.org", "ann-pass-1")).status,
              200);
}

TEST_P(OperatorsTest, SetPasswordGivesANewPasswordAndEndsEverySession) {
    start();
    const Account ann = connect("ann@example.org", "old-pass-1", "Laptop");
    const Account phone = connect("ann@example.org", "old-pass-1", "Phone");
    const Account bob = connect("bob@example.org", "bob-pass-1");
    const auto signIn = [this](const char* email, const char* password) {
        return http().post("/auth/connect", connectBody(email, password)).status;
    };

    // A password that is too short, or an unknown account, changes nothing.
    EXPECT_EQ(users({"users", "set-password", "ann@example.org"}, "short\n"), 1);
    EXPECT_TRUE(_errors.contains("6 characters")) << _errors.toStdString();
    EXPECT_EQ(users({"users", "set-password", "nobody@example.org"}, "new-pass-1\n"), 1);
    EXPECT_EQ(http().get("/devices", ann.token).status, 200);

    EXPECT_EQ(users({"users", "set-password", "ANN@example.org"}, "new-pass-1\r\n"), 0)
        << _errors.toStdString();
    for (const Account& device : {ann, phone}) {
        EXPECT_EQ(http().get("/devices", device.token).status, 401);
        EXPECT_EQ(http().post("/auth/refresh", json::object(), device.token).status, 401);
    }
    EXPECT_EQ(http().get("/devices", bob.token).status, 200) << "another account's session";
    EXPECT_EQ(signIn("ann@example.org", "old-pass-1"), 401);
    EXPECT_EQ(signIn("ann@example.org", "new-pass-1"), 200);
    // Its devices stay on the account, not revoked.
    const Account again = connect("ann@example.org", "new-pass-1");
    const Reply devices = http().get("/devices", again.token);
    ASSERT_EQ(devices.status, 200);
    int live = 0;
    for (const json& device : devices.json["devices"]) {
        live += device["revokedAt"].is_null() ? 1 : 0;
    }
    EXPECT_EQ(live, 4);
}

// The settings an operator may give: each option of --help (the help and the version aside) is
// in the table of docs/server.md once with its variable, and each variable in the package's
// settings file once, set or commented out.
TEST(OperatorSettingsTest, HelpDocsAndSettingsFileListTheSameSettingsOnce) {
    const QString help = parseServerConfig({"nimbral-sync", "--help"}, {}).message;
    std::map<QString, int> helpOptions;
    // An option's line begins with two spaces; its help's wrapped lines are indented further.
    const QRegularExpression optionLine(QStringLiteral("^  (?:-\\w, )?--([a-z0-9-]+)"),
                                        QRegularExpression::MultilineOption);
    for (auto it = optionLine.globalMatch(help); it.hasNext();) {
        ++helpOptions[it.next().captured(1)];
    }
    helpOptions.erase("help");
    helpOptions.erase("version");
    ASSERT_GT(helpOptions.size(), 20u);
    std::map<QString, int> helpVariables;
    const QRegularExpression variable(QStringLiteral("NIMBRAL_SYNC_[A-Z0-9_]+"));
    // Names longer than the help's column are broken across its lines.
    QString unwrapped = help;
    unwrapped.remove(QRegularExpression(QStringLiteral("\n +")));
    for (auto it = variable.globalMatch(unwrapped); it.hasNext();) {
        ++helpVariables[it.next().captured(0)];
    }

    QFile docsFile(QStringLiteral(NIMBRAL_SOURCE_DIR "/docs/server.md"));
    ASSERT_TRUE(docsFile.open(QIODevice::ReadOnly));
    const QString docs = QString::fromUtf8(docsFile.readAll());
    std::map<QString, int> docsOptions;
    std::map<QString, int> docsVariables;
    const QRegularExpression row(
        QStringLiteral("^\\| `--([a-z0-9-]+)` \\| `(NIMBRAL_SYNC_[A-Z0-9_]+)"),
        QRegularExpression::MultilineOption);
    for (auto it = row.globalMatch(docs); it.hasNext();) {
        const auto match = it.next();
        ++docsOptions[match.captured(1)];
        ++docsVariables[match.captured(2)];
    }
    for (const auto& [name, count] : helpOptions) {
        EXPECT_EQ(count, 1) << "--" << name.toStdString() << " in --help";
        EXPECT_EQ(docsOptions[name], 1) << "--" << name.toStdString() << " in docs/server.md";
    }
    for (const auto& [name, count] : docsOptions) {
        EXPECT_EQ(helpOptions.count(name), 1u) << "--" << name.toStdString() << " not in --help";
    }
    for (const auto& [name, count] : docsVariables) {
        EXPECT_EQ(count, 1) << name.toStdString() << " in docs/server.md";
        EXPECT_EQ(helpVariables.count(name), 1u) << name.toStdString() << " not in --help";
    }
    EXPECT_EQ(docsVariables.size(), helpOptions.size());

    QFile envFile(QStringLiteral(NIMBRAL_SOURCE_DIR "/packaging/linux/nimbral-sync.env"));
    ASSERT_TRUE(envFile.open(QIODevice::ReadOnly));
    std::map<QString, int> fileVariables;
    const QRegularExpression setting(QStringLiteral("^#? ?(NIMBRAL_SYNC_[A-Z0-9_]+)="),
                                     QRegularExpression::MultilineOption);
    for (auto it = setting.globalMatch(QString::fromUtf8(envFile.readAll())); it.hasNext();) {
        ++fileVariables[it.next().captured(1)];
    }
    for (const auto& [name, count] : helpVariables) {
        // The file does not name itself.
        if (name == QLatin1String("NIMBRAL_SYNC_ENV_FILE")) {
            continue;
        }
        EXPECT_EQ(fileVariables[name], 1) << name.toStdString() << " in the settings file";
    }
    for (const auto& [name, count] : fileVariables) {
        EXPECT_EQ(helpVariables.count(name), 1u) << name.toStdString() << " not in --help";
    }
}

NIMBRAL_FOR_EACH_BACKEND(OperatorsTest);

}  // namespace
}  // namespace nimbral::server::test
