// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QThreadStorage>
#include <QVariant>
#include <QVariantList>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace nimbral::server {

struct ServerConfig;

enum class Dialect { sqlite, postgres };

// Raised when the database cannot be opened or migrated; its text names no secret (no password,
// no URL).
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One named Qt SQL connection, used only on the thread that opened it. Statement failures throw
// ApiError::internal after logging the statement's purpose and the driver's error code (never
// its text, which can quote values).
class Database {
public:
    // `role` tells connections of one instance apart (the PostgreSQL listener has its own).
    static std::unique_ptr<Database> open(const ServerConfig& config, const QString& role);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Dialect dialect() const { return _dialect; }
    QSqlDatabase handle() const;

    // Prepares, binds the values to the "?" placeholders in order, and executes.
    QSqlQuery run(const char* purpose, const QString& sql, const QVariantList& values = {}) const;
    // The same, giving false instead of throwing (for inserts that may hit a unique key). Outside
    // a transaction, a statement that failed because the PostgreSQL connection was lost (a
    // server restart) is tried once more on a new connection. Inside one, a failure undoes only
    // this statement on either database, and the transaction goes on.
    bool tryRun(QSqlQuery& query, const QString& sql, const QVariantList& values) const;

    // Large text for a TEXT column: SQLite stores the bytes as they are, PostgreSQL takes text.
    QVariant largeText(const QByteArray& utf8) const;

    void begin() const;
    void commit() const;
    void rollback() const;

private:
    Database(QString connectionName, Dialect dialect);
    bool execute(QSqlQuery& query, const QString& sql, const QVariantList& values) const;
    // tryRun without the savepoint: a statement that fails in a transaction fails it.
    bool runOnce(QSqlQuery& query, const QString& sql, const QVariantList& values) const;
    bool reconnectIfLost() const;

    QString _connectionName;
    Dialect _dialect;
    mutable bool _inTransaction = false;
};

// A connection for each worker thread that asks for one, opened on that thread the first time and
// closed there when the thread ends: Qt's connections work only on the thread that opened them,
// and a whole vault's statement on the event loop's connection would hold up every request.
// Outlives the threads that use it (they end when their pool is done).
class ThreadDatabases {
public:
    explicit ThreadDatabases(const ServerConfig& config) : _config(config) {}
    ThreadDatabases(const ThreadDatabases&) = delete;
    ThreadDatabases& operator=(const ThreadDatabases&) = delete;

    // The calling thread's connection; throws ApiError::internal (logged) when it cannot open.
    const Database& here();

private:
    const ServerConfig& _config;
    QThreadStorage<Database*> _connections;
    std::atomic<int> _opened{0};
};

// Rolls back unless committed.
class Transaction {
public:
    explicit Transaction(const Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    const Database& _db;
    bool _open = true;
};

QVariant nullText();
QVariant nullInteger();

}  // namespace nimbral::server
