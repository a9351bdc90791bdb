// The database under contention: statements that fail inside a transaction, and a database whose
// write lock another connection holds while requests keep coming.

#include "SyncTestServer.h"

#include "server/ApiError.h"
#include "server/Database.h"

#include <QSqlQuery>
#include <QStringList>

namespace nimbral::server::test {
namespace {

class BusyDatabaseTest : public ServerTest {};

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
