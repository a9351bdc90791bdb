// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/Migrations.h"

#include "server/ApiError.h"
#include "server/Database.h"
#include "server/EmailAddress.h"
#include "server/MicrosClock.h"

#include <QSqlQuery>
#include <QStringList>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace nimbral::server {

namespace {

struct Migration {
    int version;
    QStringList statements;
    // A step that SQL alone cannot take, run after the statements.
    std::function<void(const Database&)> step = nullptr;
};

// Accounts made before addresses were normalised keep working: each e-mail key becomes the one
// normalizedEmail gives its address, oldest account first. An address that the rules now refuse,
// or whose new key an older account holds already, keeps its old key: its owner signs in as
// before only if the address is still accepted, and the administrator removes it by its text.
void rekeyEmails(const Database& db) {
    struct Row {
        QString id;
        QString email;
        QString key;
    };
    std::vector<Row> rows;
    std::set<QString> keys;
    {
        QSqlQuery query = db.run(
            "read e-mail keys",
            QStringLiteral("SELECT id, email, email_key FROM users ORDER BY created_at, id"));
        while (query.next()) {
            rows.push_back(
                {query.value(0).toString(), query.value(1).toString(), query.value(2).toString()});
            keys.insert(rows.back().key);
        }
    }
    for (const Row& row : rows) {
        const std::optional<Email> email = normalizedEmail(row.email);
        if (!email) {
            continue;
        }
        const QString key = QString::fromStdString(email->key);
        if (key == row.key || keys.count(key) != 0) {
            continue;
        }
        db.run("normalise an e-mail key",
               QStringLiteral("UPDATE users SET email_key = ? WHERE id = ?"), {key, row.id});
        keys.erase(row.key);
        keys.insert(key);
    }
}

// Times are microseconds since the Unix epoch (UTC); identifiers are random hex text. Types are
// those both engines read alike: TEXT and BIGINT.
const QList<Migration>& migrations() {
    static const QList<Migration> list = {
        {1,
         {
             QStringLiteral("CREATE TABLE users ("
                            " id TEXT PRIMARY KEY,"
                            " email TEXT NOT NULL,"
                            " email_key TEXT NOT NULL UNIQUE,"
                            " password_hash TEXT NOT NULL,"
                            " chat_public_key TEXT,"
                            " created_at BIGINT NOT NULL)"),
             QStringLiteral("CREATE TABLE devices ("
                            " id TEXT PRIMARY KEY,"
                            " user_id TEXT NOT NULL REFERENCES users (id),"
                            " name TEXT NOT NULL,"
                            " public_key TEXT NOT NULL,"
                            " encrypted_vault_key TEXT NOT NULL,"
                            " created_at BIGINT NOT NULL,"
                            " last_seen_at BIGINT NOT NULL,"
                            " revoked_at BIGINT)"),
             QStringLiteral("CREATE INDEX devices_by_user ON devices (user_id, created_at)"),
             // A session lives until it expires or ends (refresh, password change, revoke);
             // ended sessions are deleted. Only the token's hash is kept.
             QStringLiteral("CREATE TABLE sessions ("
                            " id TEXT PRIMARY KEY,"
                            " token_hash TEXT NOT NULL UNIQUE,"
                            " user_id TEXT NOT NULL REFERENCES users (id),"
                            " device_id TEXT NOT NULL REFERENCES devices (id),"
                            " created_at BIGINT NOT NULL,"
                            " expires_at BIGINT NOT NULL)"),
             QStringLiteral("CREATE INDEX sessions_by_user ON sessions (user_id)"),
             QStringLiteral("CREATE INDEX sessions_by_expiry ON sessions (expires_at)"),
             QStringLiteral("CREATE TABLE vault_versions ("
                            " user_id TEXT NOT NULL REFERENCES users (id),"
                            " version BIGINT NOT NULL,"
                            " encrypted_blob TEXT NOT NULL,"
                            " blob_nonce TEXT NOT NULL,"
                            " blob_hash TEXT NOT NULL,"
                            " device_id TEXT NOT NULL,"
                            " created_at BIGINT NOT NULL,"
                            " PRIMARY KEY (user_id, version))"),
             // One row per pair of users (low_user_id < high_user_id), so both sides' threads
             // name the same contact; each side keeps the display name it chose.
             QStringLiteral("CREATE TABLE contacts ("
                            " id TEXT PRIMARY KEY,"
                            " low_user_id TEXT NOT NULL REFERENCES users (id),"
                            " high_user_id TEXT NOT NULL REFERENCES users (id),"
                            " low_display_name TEXT,"
                            " high_display_name TEXT,"
                            " created_at BIGINT NOT NULL,"
                            " accepted_at BIGINT,"
                            " UNIQUE (low_user_id, high_user_id))"),
             QStringLiteral("CREATE INDEX contacts_by_high_user ON contacts (high_user_id)"),
             QStringLiteral("CREATE TABLE chat_messages ("
                            " id TEXT PRIMARY KEY,"
                            " contact_id TEXT NOT NULL REFERENCES contacts (id),"
                            " sender_user_id TEXT NOT NULL,"
                            " sender_device_id TEXT NOT NULL,"
                            " recipient_user_id TEXT NOT NULL,"
                            " encrypted_payload TEXT NOT NULL,"
                            " client_message_id TEXT NOT NULL,"
                            " created_at BIGINT NOT NULL)"),
             QStringLiteral(
                 "CREATE INDEX chat_messages_by_contact ON chat_messages (contact_id, created_at)"),
         }},
        // Refreshes renew a session up to a fixed time after its sign-in.
        {2, {QStringLiteral("ALTER TABLE sessions ADD COLUMN sign_in_ends_at BIGINT")}},
        // Vault blobs in parts, each written in a statement of its own (VaultStore.h); a version
        // refers to its blob and the number of its parts. Blobs stored before become one part.
        // `created_at` comes before `data`, so that finding unfinished parts reads no data.
        {3,
         {
             QStringLiteral("CREATE TABLE vault_blob_parts ("
                            " blob_id TEXT NOT NULL,"
                            " part BIGINT NOT NULL,"
                            " user_id TEXT NOT NULL REFERENCES users (id),"
                            " created_at BIGINT NOT NULL,"
                            " data TEXT NOT NULL,"
                            " PRIMARY KEY (blob_id, part))"),
             QStringLiteral("CREATE INDEX vault_blob_parts_by_user ON vault_blob_parts (user_id)"),
             QStringLiteral("ALTER TABLE vault_versions ADD COLUMN blob_id TEXT"),
             QStringLiteral(
                 "ALTER TABLE vault_versions ADD COLUMN blob_parts BIGINT NOT NULL DEFAULT 0"),
             QStringLiteral(
                 "INSERT INTO vault_blob_parts (blob_id, part, user_id, created_at, data)"
                 " SELECT user_id || '-' || CAST(version AS TEXT), 0, user_id,"
                 " created_at, encrypted_blob FROM vault_versions"),
             QStringLiteral("UPDATE vault_versions SET blob_id = user_id || '-' ||"
                            " CAST(version AS TEXT), blob_parts = 1, encrypted_blob = ''"),
         }},
        // The chat bytes an account has kept, counted at each message it sends.
        {4,
         {QStringLiteral("CREATE INDEX chat_messages_by_sender ON chat_messages"
                         " (sender_user_id, created_at)")}},
        // E-mail keys by the one normalisation of addresses (EmailAddress.h).
        {5, {}, rekeyEmails},
    };
    return list;
}

}  // namespace

void migrate(const Database& db) {
    try {
        Transaction transaction(db);
        if (db.dialect() == Dialect::postgres) {
            db.run("lock the schema", QStringLiteral("SELECT pg_advisory_xact_lock(7316115)"));
        }
        db.run("create the migration table",
               QStringLiteral("CREATE TABLE IF NOT EXISTS schema_migrations ("
                              " version BIGINT PRIMARY KEY,"
                              " applied_at BIGINT NOT NULL)"));
        std::set<int> applied;
        {
            QSqlQuery query = db.run("read the schema version",
                                     QStringLiteral("SELECT version FROM schema_migrations"));
            while (query.next()) {
                applied.insert(query.value(0).toInt());
            }
        }
        const int newest = migrations().last().version;
        if (!applied.empty() && *applied.rbegin() > newest) {
            throw DatabaseError("The database schema is newer than this nimbral-sync; upgrade it.");
        }
        const qint64 now = systemClock()();
        for (const Migration& migration : migrations()) {
            if (applied.count(migration.version) != 0) {
                continue;
            }
            for (const QString& statement : migration.statements) {
                db.run("migrate the schema", statement);
            }
            if (migration.step) {
                migration.step(db);
            }
            db.run("record a migration",
                   QStringLiteral("INSERT INTO schema_migrations (version, applied_at) "
                                  "VALUES (?, ?)"),
                   {migration.version, now});
        }
        transaction.commit();
    } catch (const ApiError&) {
        throw DatabaseError("Cannot bring the database schema up to date.");
    }
}

}  // namespace nimbral::server
