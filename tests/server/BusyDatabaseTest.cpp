// The database under contention: statements that fail inside a transaction, and a database whose
// write lock another connection holds while requests keep coming.

#include "SyncTestServer.h"

#include "server/ApiError.h"
#include "server/Database.h"
#include "server/MicrosClock.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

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

// A chat message waits for the write lock on a worker: a poll sent after it is answered first,
// and the message is stored once the lock is free. On the event loop the insert held up every
// request until SQLite gave up after its busy timeout and answered the message with 500.
TEST_P(BusyDatabaseTest, AChatMessageWaitsForTheWriteLockBesideTheEventLoop) {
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
    const QByteArray body = QByteArray::fromStdString(json{
        {"contactId", contactId},
        {"encryptedPayload", "envelope-1"},
        {"clientMessageId", "c1"}}.dump());

    WriteLock lock(_database->location());
    RawConnection chat(port);
    chat.send("POST /chat/messages HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
              QByteArray::fromStdString(ann.token) +
              "\r\nContent-Type: application/json\r\nContent-Length: " +
              QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // Time for the message to reach its handler: not a measurement.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(http().get("/vault/latest-version", bob.token).status, 200);
    EXPECT_EQ(chat.socket().bytesAvailable(), 0);
    lock.release();
    EXPECT_EQ(statusOf(chat.readAnswer()), 201);
    const Reply listed = http().get(
        QStringLiteral("/chat/messages?contactId=%1").arg(QString::fromStdString(contactId)),
        bob.token);
    ASSERT_EQ(listed.status, 200);
    ASSERT_EQ(listed.json["messages"].size(), 1u);
    EXPECT_EQ(listed.json["messages"][0]["encryptedPayload"], "envelope-1");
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
