// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/Database.h"

#include "server/ApiError.h"
#include "server/Log.h"
#include "server/ServerConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QUrl>
#include <QUrlQuery>

namespace nimbral::server {

namespace {

// libpq keywords an administrator may add to the URL's query; values are plain words, so
// nothing can be smuggled into the connection string.
const QStringList allowedPostgresOptions = {
    QStringLiteral("sslmode"),
    QStringLiteral("sslrootcert"),
    QStringLiteral("sslcert"),
    QStringLiteral("sslkey"),
    QStringLiteral("connect_timeout"),
    QStringLiteral("application_name"),
    QStringLiteral("target_session_attrs"),
};

void configurePostgres(QSqlDatabase& db, const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        throw DatabaseError(
            "The database URL is not a valid postgresql://user:password@host/name "
            "URL.");
    }
    db.setHostName(url.host());
    if (url.port() != -1) {
        db.setPort(url.port());
    }
    db.setUserName(url.userName(QUrl::FullyDecoded));
    db.setPassword(url.password(QUrl::FullyDecoded));
    QString name = url.path(QUrl::FullyDecoded);
    if (name.startsWith(QLatin1Char('/'))) {
        name.remove(0, 1);
    }
    db.setDatabaseName(name);

    static const QRegularExpression plainValue(QStringLiteral("^[A-Za-z0-9_./:-]*$"));
    QStringList options;
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto& [key, value] : items) {
        if (!plainValue.match(value).hasMatch()) {
            throw DatabaseError("A value in the database URL's query is not a plain word.");
        }
        if (key == QLatin1String("host")) {
            db.setHostName(value);  // a Unix socket directory
        } else if (allowedPostgresOptions.contains(key)) {
            options.append(key + QLatin1Char('=') + value);
        } else {
            throw DatabaseError("The database URL has an unsupported option: " + key.toStdString());
        }
    }
    db.setConnectOptions(options.join(QLatin1Char(';')));
}

void configureSqlite(QSqlDatabase& db, const QString& path) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder)) {
            throw DatabaseError("Cannot create the folder of the SQLite database.");
        }
        // A folder of its own: only the service's user may look into it.
        QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    if (!info.exists()) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            throw DatabaseError("Cannot create the SQLite database file.");
        }
    }
    // The file holds password and token hashes: readable by the service's user only, at every
    // start (a copied or restored file may have come with wider permissions). SQLite gives new
    // journal files the database's permissions; those left from before are tightened as well.
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!QFile::setPermissions(path, ownerOnly)) {
        throw DatabaseError("Cannot make the SQLite database file private to its owner.");
    }
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QString sidecar = path + QLatin1String(suffix);
        if (QFileInfo::exists(sidecar) && !QFile::setPermissions(sidecar, ownerOnly)) {
            throw DatabaseError("Cannot make the SQLite journal files private to their owner.");
        }
    }
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
}

}  // namespace

Database::Database(QString connectionName, Dialect dialect)
    : _connectionName(std::move(connectionName)), _dialect(dialect) {}

std::unique_ptr<Database> Database::open(const ServerConfig& config, const QString& role) {
    const QString name = QStringLiteral("nimbral-sync/") + config.instanceName + '/' + role;
    const Dialect dialect = config.usesPostgres() ? Dialect::postgres : Dialect::sqlite;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(
            dialect == Dialect::postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"),
            name);
        if (!db.isValid()) {
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw DatabaseError(dialect == Dialect::postgres
                                    ? "Qt's PostgreSQL driver is missing (libqt6sql6-psql)."
                                    : "Qt's SQLite driver is missing (libqt6sql6-sqlite).");
        }
        try {
            if (dialect == Dialect::postgres) {
                configurePostgres(db, config.database);
            } else {
                configureSqlite(db, config.database);
            }
        } catch (...) {
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw;
        }
        if (!db.open()) {
            // libpq and SQLite name the host, user or file here, never the password.
            const std::string reason = db.lastError().text().toStdString();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw DatabaseError("Cannot open the database: " + reason);
        }
    }
    std::unique_ptr<Database> database(new Database(name, dialect));
    if (dialect == Dialect::postgres) {
        // libpq prints the server's notices on standard error, such as "relation already exists,
        // skipping" when two instances migrate at once: no error, yet a line in the service's
        // output that reads like one.
        QSqlQuery quiet;
        (void)database->tryRun(quiet, QStringLiteral("SET client_min_messages TO warning"), {});
    }
    if (dialect == Dialect::sqlite) {
        try {
            database->run("configure SQLite", QStringLiteral("PRAGMA foreign_keys = ON"));
            database->run("configure SQLite", QStringLiteral("PRAGMA journal_mode = WAL"));
            database->run("configure SQLite", QStringLiteral("PRAGMA synchronous = FULL"));
        } catch (const ApiError&) {
            throw DatabaseError("Cannot configure the SQLite database.");
        }
    }
    return database;
}

Database::~Database() {
    {
        QSqlDatabase db = QSqlDatabase::database(_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(_connectionName);
}

QSqlDatabase Database::handle() const {
    return QSqlDatabase::database(_connectionName, false);
}

bool Database::execute(QSqlQuery& query, const QString& sql, const QVariantList& values) const {
    query = QSqlQuery(handle());
    query.setForwardOnly(true);
    if (values.isEmpty()) {
        return query.exec(sql);
    }
    if (!query.prepare(sql)) {
        return false;
    }
    for (const QVariant& value : values) {
        query.addBindValue(value);
    }
    return query.exec();
}

bool Database::reconnectIfLost() const {
    {
        QSqlQuery probe(handle());
        if (probe.exec(QStringLiteral("SELECT 1"))) {
            return false;  // the connection works: the statement itself failed
        }
    }
    QSqlDatabase db = handle();
    db.close();
    if (!db.open()) {
        return false;
    }
    logLine(QStringLiteral("reconnected to PostgreSQL"));
    return true;
}

bool Database::tryRun(QSqlQuery& query, const QString& sql, const QVariantList& values) const {
    if (_inTransaction && _dialect == Dialect::postgres) {
        // A failed statement aborts PostgreSQL's whole transaction: every later one is refused
        // until the rollback, even the freeing of the statements the caller still holds. The
        // savepoint undoes only this statement, as SQLite does, so the caller may go on.
        QSqlQuery mark;
        if (!execute(mark, QStringLiteral("SAVEPOINT try_run"), {})) {
            return false;
        }
        const bool done = execute(query, sql, values);
        (void)execute(mark,
                      done ? QStringLiteral("RELEASE SAVEPOINT try_run")
                           : QStringLiteral("ROLLBACK TO SAVEPOINT try_run"),
                      {});
        return done;
    }
    return runOnce(query, sql, values);
}

bool Database::runOnce(QSqlQuery& query, const QString& sql, const QVariantList& values) const {
    if (execute(query, sql, values)) {
        return true;
    }
    if (_dialect != Dialect::postgres || _inTransaction || !reconnectIfLost()) {
        return false;
    }
    return execute(query, sql, values);
}

QSqlQuery Database::run(const char* purpose, const QString& sql, const QVariantList& values) const {
    QSqlQuery query;
    if (!runOnce(query, sql, values)) {
        logLine(QStringLiteral("database error while trying to %1 (code %2)")
                    .arg(QLatin1String(purpose), query.lastError().nativeErrorCode()));
        throw ApiError::internal();
    }
    return query;
}

QVariant Database::largeText(const QByteArray& utf8) const {
    if (_dialect == Dialect::sqlite) {
        return utf8;
    }
    return QString::fromUtf8(utf8);
}

void Database::begin() const {
    run("begin a transaction",
        _dialect == Dialect::sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    _inTransaction = true;
}

void Database::commit() const {
    run("commit a transaction", QStringLiteral("COMMIT"));
    _inTransaction = false;
}

void Database::rollback() const {
    QSqlQuery query;
    execute(query, QStringLiteral("ROLLBACK"), {});
    _inTransaction = false;
}

const Database& ThreadDatabases::here() {
    if (!_connections.hasLocalData()) {
        const QString role = QStringLiteral("worker-") + QString::number(++_opened);
        try {
            _connections.setLocalData(Database::open(_config, role).release());
        } catch (const DatabaseError& error) {
            logLine(QStringLiteral("cannot open a worker's database connection: %1")
                        .arg(QString::fromStdString(error.what())));
            throw ApiError::internal();
        }
    }
    return *_connections.localData();
}

Transaction::Transaction(const Database& db) : _db(db) {
    _db.begin();
}

Transaction::~Transaction() {
    if (_open) {
        _db.rollback();
    }
}

void Transaction::commit() {
    _db.commit();
    _open = false;
}

QVariant nullText() {
    return QVariant(QMetaType::fromType<QString>());
}

QVariant nullInteger() {
    return QVariant(QMetaType::fromType<qlonglong>());
}

}  // namespace nimbral::server
