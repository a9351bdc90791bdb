// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The database under contention: statements that fail inside a transaction, and a database whose
// write lock another connection holds while requests keep coming.

#include "SyncTestServer.h"

#include "server/ApiError.h"
#include "server/Database.h"
#include "server/MicrosClock.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <functional>
#include <vector>

namespace nimbral::server::test {
namespace {

using nlohmann::json;

class BusyDatabaseTest : public ServerTest {};

// SQLite's one write lock, taken by a connection of the test's own until release().
class WriteLock {
public:
    explicit WriteLock(const QString& file) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _name);
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open());
        EXPECT_TRUE(QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE")));
    }
    ~WriteLock() {
        release();
        QSqlDatabase::removeDatabase(_name);
    }
    void release() {
        QSqlDatabase db = QSqlDatabase::database(_name, false);
        if (db.isOpen()) {
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
    }

private:
    const QString _name = QStringLiteral("nimbral-test-write-lock");
};

// A device's activity is noted without a write of its own: a request is answered while another
// connection holds the write lock (it waited for SQLite's busy timeout and failed with 500 when
// each request noted it in a statement), the device list gives the new time at once, and the
// time is in the database once the service has stopped.
TEST_P(BusyDatabaseTest, ActivityIsNotedWithoutAWriteAndStoredByTheEnd) {
    start();
    const Account ann = connect("ann@example.org");
    _clock.advance(61LL * 1'000'000);
    const qint64 seen = _clock.now();
    {
        std::optional<WriteLock> lock;
        if (GetParam() == Backend::sqlite) {
            lock.emplace(_database->location());
        }
        EXPECT_EQ(http().get("/vault/latest-version", ann.token).status, 200);
        const Reply listed = http().get("/devices", ann.token);
        ASSERT_EQ(listed.status, 200);
        ASSERT_EQ(listed.json["devices"].size(), 1u);
        EXPECT_EQ(listed.json["devices"][0]["lastSeenAt"], isoUtc(seen));
    }
    _clients.clear();
    _servers.clear();
    EXPECT_EQ(_database->values(QStringLiteral("SELECT last_seen_at FROM devices")),
              QVariantList({seen}));
}

// A chat message and a sign-in wait for the write lock on a worker: a poll sent after each is
// answered first, and each is stored once the lock is free. On the event loop their commits held
// up every request until SQLite gave up after its busy timeout and answered them with 500.
TEST_P(BusyDatabaseTest, WritesWaitForTheWriteLockBesideTheEventLoop) {
    if (GetParam() != Backend::sqlite) {
        GTEST_SKIP() << "PostgreSQL has no lock of the whole database";
    }
    const quint16 port = start();
    const Account ann = connect("ann@example.org");
    const Account bob = connect("bob@example.org");
    const Reply contact = http().post(
        "/chat/contacts", {{"email", "bob@example.org"}, {"displayName", "Bob"}}, ann.token);
    ASSERT_EQ(contact.status, 201);
    const std::string contactId = contact.json["contact"]["id"];
    const QString messagesPath =
        QStringLiteral("/chat/messages?contactId=%1").arg(QString::fromStdString(contactId));

    struct Write {
        const char* name;
        QByteArray path;
        json body;
        std::string token;
        int status;
        std::function<void()> checkStored;
    };
    const std::vector<Write> writes = {
        {"chat message", "/chat/messages",
         json{{"contactId", contactId},
              {"encryptedPayload", "envelope-1"},
              {"clientMessageId", "c1"}},
         ann.token, 201,
         [&] {
             const Reply listed = http().get(messagesPath, bob.token);
             ASSERT_EQ(listed.json["messages"].size(), 1u);
             EXPECT_EQ(listed.json["messages"][0]["encryptedPayload"], "envelope-1");
         }},
        {"sign-in", "/auth/connect", connectBody("ann@example.org", "sync-pass-1", "Laptop"), "",
         200, [&] { EXPECT_EQ(http().get("/devices", ann.token).json["devices"].size(), 2u); }},
    };
    for (const Write& write : writes) {
        SCOPED_TRACE(write.name);
        const QByteArray body = QByteArray::fromStdString(write.body.dump());
        WriteLock lock(_database->location());
        RawConnection connection(port);
        connection.send(
            "POST " + write.path + " HTTP/1.1\r\nHost: x\r\n" +
            (write.token.empty()
                 ? QByteArray()
                 : "Authorization: Bearer " + QByteArray::fromStdString(write.token) + "\r\n") +
            "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
            "\r\n\r\n" + body);
        // Time for the request to reach its handler (and a sign-in's hash to end): not a
        // measurement.
        waitUntil([] { return false; }, 500);
        EXPECT_EQ(http().get("/vault/latest-version", bob.token).status, 200);
        EXPECT_EQ(connection.socket().bytesAvailable(), 0);
        lock.release();
        EXPECT_EQ(statusOf(connection.readAnswer()), write.status);
        write.checkStored();
    }
}

QStringList* capturedWarnings = nullptr;

void captureWarning(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (capturedWarnings && type != QtDebugMsg && type != QtInfoMsg) {
        capturedWarnings->append(text);
    }
}

// What two instances do when both add the same contact at once: the second insert hits the
// unique key inside its transaction, and the transaction must still be usable (PostgreSQL
// refuses every statement of a transaction after a failed one, even freeing the caller's
// statements, and printed "current transaction is aborted").
TEST_P(BusyDatabaseTest, AnInsertThatHitsAUniqueKeyInATransactionUndoesOnlyItself) {
    ServerConfig config = baseConfig();
    config.instanceName = QStringLiteral("direct");
    const std::unique_ptr<Database> db = Database::open(config, QStringLiteral("test"));
    db->run("make a table", QStringLiteral("CREATE TABLE pairs (a INTEGER PRIMARY KEY, b TEXT)"));
    const QString insert = QStringLiteral("INSERT INTO pairs (a, b) VALUES (?, ?)");
    QStringList warnings;
    capturedWarnings = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(captureWarning);
    bool later = false;
    {
        Transaction transaction(*db);
        db->run("insert a row", insert, {1, QStringLiteral("one")});
        {
            QSqlQuery duplicate;
            EXPECT_FALSE(db->tryRun(duplicate, insert, {1, QStringLiteral("again")}));
        }
        try {
            db->run("insert a row", insert, {2, QStringLiteral("two")});
            transaction.commit();
            later = true;
        } catch (const ApiError&) {
        }
    }
    qInstallMessageHandler(previous);
    capturedWarnings = nullptr;
    EXPECT_TRUE(later);
    EXPECT_EQ(_database->values(QStringLiteral("SELECT b FROM pairs ORDER BY a")),
              QVariantList({QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

}  // namespace

NIMBRAL_FOR_EACH_BACKEND(BusyDatabaseTest);

}  // namespace nimbral::server::test
