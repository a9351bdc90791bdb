// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Who may create an account: open or closed registration, and the administrator's
// `nimbral-sync users` commands.

#include "SyncTestServer.h"

#include "server/UsersCommand.h"

#include <QProcess>

namespace nimbral::server::test {
namespace {

using nlohmann::json;

class RegistrationTest : public ServerTest {
protected:
    struct Outcome {
        int exitCode = 0;
        QString out;
        QString err;
    };
    Outcome users(const QStringList& arguments, const QString& input = {}) {
        ServerConfig config = baseConfig();
        QString inText = input;
        Outcome outcome;
        QTextStream in(&inText);
        QTextStream out(&outcome.out);
        QTextStream err(&outcome.err);
        outcome.exitCode = runUsersCommand(config, arguments, in, out, err);
        out.flush();
        err.flush();
        return outcome;
    }
    qint64 accountCount() const {
        return _database->values("SELECT COUNT(*) FROM users").value(0).toLongLong();
    }
};

TEST_P(RegistrationTest, AClosedServiceAnswersAnUnknownAddressLikeAWrongPassword) {
    ServerConfig config = baseConfig();
    config.registration = ServerConfig::Registration::closed;
    start(config);
    const Reply unknown = http().post("/auth/connect", connectBody("eve@example.org", "eve-pass"));
    EXPECT_EQ(unknown.status, 401);
    EXPECT_EQ(unknown.error(), "INVALID_CREDENTIALS");
    EXPECT_EQ(accountCount(), 0);

    ASSERT_EQ(users({"users", "add", "Ann@Example.org"}, "ann-pass-1\n").exitCode, 0);
    EXPECT_EQ(accountCount(), 1);
    EXPECT_EQ(http().post("/auth/connect", connectBody("ann@example.org", "ann-pass-1")).status,
              200);
    const Reply wrong = http().post("/auth/connect", connectBody("ann@example.org", "ann-pass-2"));
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(wrong.error(), unknown.error());
    EXPECT_EQ(wrong.json["message"], unknown.json["message"]);
}

TEST_P(RegistrationTest, AdministratorsAddListAndRemoveAccounts) {
    start();
    struct Case {
        const char* name;
        QStringList arguments;
        QString input;
        int exitCode;
    };
    const QList<Case> cases = {
        {"add", {"users", "add", "ann@example.org"}, "ann-pass-1\r\n", 0},
        {"add another", {"users", "add", "bob@example.org"}, "bob-pass-1", 0},
        {"add an existing address in another case",
         {"users", "add", "ANN@example.org"},
         "other-pass\n",
         1},
        {"add with a short password", {"users", "add", "cat@example.org"}, "12345\n", 1},
        {"add without a password", {"users", "add", "cat@example.org"}, "", 1},
        {"add a malformed address", {"users", "add", "not-an-address"}, "cat-pass-1\n", 1},
        {"remove an unknown address", {"users", "remove", "cat@example.org"}, "", 1},
        {"add without an address", {"users", "add"}, "x\n", 2},
        {"an unknown action", {"users", "rename", "ann@example.org"}, "", 2},
    };
    for (const Case& c : cases) {
        const Outcome outcome = users(c.arguments, c.input);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.name << ": " << outcome.err.toStdString();
        EXPECT_FALSE(outcome.err.contains("pass-1")) << c.name;
        EXPECT_EQ(outcome.err.isEmpty(), c.exitCode == 0) << c.name;
    }
    EXPECT_EQ(accountCount(), 2);

    // The password is the line as typed, without its line end.
    const Account ann = connect("ann@example.org", "ann-pass-1", "Desk");
    const Account bob = connect("bob@example.org", "bob-pass-1");
    ASSERT_EQ(upload(ann, 0, sampleBlob("ann")).status, 201);
    const Reply contact = http().post(
        "/chat/contacts", {{"email", "bob@example.org"}, {"displayName", "Bob"}}, ann.token);
    ASSERT_EQ(contact.status, 201);
    const std::string contactId = contact.json["contact"]["id"];
    ASSERT_EQ(http()
                  .post("/chat/messages",
                        {{"contactId", contactId},
                         {"encryptedPayload", "sealed"},
                         {"clientMessageId", "m1"}},
                        bob.token)
                  .status,
              201);

    const Outcome listed = users({"users", "list"});
    EXPECT_EQ(listed.exitCode, 0);
    const QStringList lines = listed.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << listed.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("ann@example.org\t")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith("\t1")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("bob@example.org\t"));
    EXPECT_FALSE(listed.out.contains("argon2"));

    // Removing Ann takes her sessions, vaults and chats with her.
    EXPECT_EQ(users({"users", "remove", "ANN@example.org"}).exitCode, 0);
    EXPECT_EQ(http().get("/vault/latest", ann.token).status, 401);
    EXPECT_EQ(http()
                  .get("/chat/messages?contactId=" + QString::fromStdString(contactId), bob.token)
                  .status,
              404);
    EXPECT_EQ(_database->values("SELECT COUNT(*) FROM vault_versions").value(0).toInt(), 0);
    EXPECT_EQ(_database->values("SELECT COUNT(*) FROM chat_messages").value(0).toInt(), 0);
    const QStringList remaining = users({"users", "list"}).out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(remaining.size(), 1);
    EXPECT_TRUE(remaining[0].startsWith("bob@example.org\t"));
    EXPECT_EQ(http().get("/devices", bob.token).status, 200);
}

TEST_P(RegistrationTest, TheProgramTakesTheCommandsAndReadsThePasswordFromStandardInput) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NIMBRAL_SYNC_DATABASE", _database->location());
    env.insert("NIMBRAL_SYNC_ARGON2_OPSLIMIT", "1");
    env.insert("NIMBRAL_SYNC_ARGON2_MEMLIMIT", "8K");
    const auto run = [&env](const QStringList& arguments, const QByteArray& input) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(NIMBRAL_SYNC_BINARY, arguments);
        process.write(input);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(30'000));
        return std::make_pair(process.exitCode(),
                              process.readAllStandardOutput() + process.readAllStandardError());
    };
    const auto added = run({"users", "add", "ann@example.org"}, "SECRET-PASS-1\n");
    EXPECT_EQ(added.first, 0) << added.second.toStdString();
    EXPECT_FALSE(added.second.contains("SECRET-PASS"));
    const auto listed = run({"users", "list"}, {});
    EXPECT_EQ(listed.first, 0);
    EXPECT_TRUE(listed.second.contains("ann@example.org"));
    EXPECT_FALSE(listed.second.contains("SECRET-PASS"));
    EXPECT_NE(run({"users"}, {}).first, 0);

    ServerConfig config = baseConfig();
    config.registration = ServerConfig::Registration::closed;
    start(config);
    EXPECT_EQ(http().post("/auth/connect", connectBody("ann@example.org", "SECRET-PASS-1")).status,
              200);
    EXPECT_EQ(run({"users", "remove", "ann@example.org"}, {}).first, 0);
    EXPECT_EQ(http().post("/auth/connect", connectBody("ann@example.org", "SECRET-PASS-1")).status,
              401);
}

NIMBRAL_FOR_EACH_BACKEND(RegistrationTest);

}  // namespace
}  // namespace nimbral::server::test
