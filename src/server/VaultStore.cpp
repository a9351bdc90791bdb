// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/VaultStore.h"

#include "server/ApiError.h"
#include "server/Database.h"
#include "server/Tokens.h"

#include <QSqlQuery>

#include <limits>
#include <utility>
#include <vector>

namespace nimbral::server {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Where the part that starts at `start` ends: at most partBytes on, and never inside a UTF-8
// sequence (PostgreSQL keeps each part as text of its own).
qsizetype partEnd(const QByteArray& blob, qsizetype start) {
    qsizetype end = std::min(blob.size(), start + VaultStore::partBytes);
    while (end < blob.size() && end > start && (uchar(blob[end]) & 0xC0) == 0x80) {
        --end;
    }
    return end == start ? std::min(blob.size(), start + VaultStore::partBytes) : end;
}

// While it lives, the connection's commits do not wait for the disk. The parts of a blob are
// written so, each in a statement of its own: the commit that adds the version waits for the log,
// and with it for every part written before (SQLite's write-ahead log and PostgreSQL's are each
// one sequence), so the log is synced once per upload instead of once a part. A part lost to a
// crash belongs to no version and is dropped as unfinished; so is one whose deletion was lost.
class UnsyncedCommits {
public:
    explicit UnsyncedCommits(const Database& db) : _db(db) {
        set(_db.dialect() == Dialect::sqlite ? QStringLiteral("PRAGMA synchronous = NORMAL")
                                             : QStringLiteral("SET synchronous_commit TO off"));
    }
    ~UnsyncedCommits() {
        set(_db.dialect() == Dialect::sqlite ? QStringLiteral("PRAGMA synchronous = FULL")
                                             : QStringLiteral("RESET synchronous_commit"));
    }
    UnsyncedCommits(const UnsyncedCommits&) = delete;
    UnsyncedCommits& operator=(const UnsyncedCommits&) = delete;

private:
    void set(const QString& sql) const {
        QSqlQuery query;
        (void)_db.tryRun(query, sql, {});
    }

    const Database& _db;
};

}  // namespace

std::optional<qint64> VaultStore::latestVersion(const std::string& userId) const {
    QSqlQuery query = _db.run(
        "read the latest vault version",
        QStringLiteral("SELECT MAX(version) FROM vault_versions WHERE user_id = ?"), {q(userId)});
    if (!query.next() || query.value(0).isNull()) {
        return std::nullopt;
    }
    return query.value(0).toLongLong();
}

std::optional<StoredVault> VaultStore::latest(const std::string& userId) const {
    // Newer uploads may drop this version's blob between the two reads; then the newest one is
    // read again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        StoredVault stored;
        std::string blobId;
        qint64 parts = 0;
        {
            QSqlQuery query = _db.run(
                "read the latest vault",
                QStringLiteral("SELECT version, blob_id, blob_parts FROM vault_versions WHERE "
                               "user_id = ? ORDER BY version DESC LIMIT 1"),
                {q(userId)});
            if (!query.next()) {
                return std::nullopt;
            }
            stored.version = query.value(0).toLongLong();
            blobId = query.value(1).toString().toStdString();
            parts = query.value(2).toLongLong();
        }
        QSqlQuery query = _db.run(
            "read a vault's parts",
            QStringLiteral("SELECT data FROM vault_blob_parts WHERE blob_id = ? ORDER BY part"),
            {q(blobId)});
        qint64 read = 0;
        while (query.next()) {
            stored.encryptedBlob += query.value(0).toByteArray();
            ++read;
        }
        if (read == parts) {
            return stored;
        }
    }
    throw ApiError::internal();
}

std::optional<qint64> VaultStore::append(const std::string& userId, const std::string& deviceId,
                                         const VaultUpload& upload, qint64 now,
                                         const std::function<void()>& admit,
                                         const std::function<void()>& afterEachPart) const {
    // The latest version never reaches the largest integer, so that base is always stale (and
    // adding one to it would overflow).
    if (upload.baseVersion >= std::numeric_limits<qint64>::max()) {
        return std::nullopt;
    }
    const qint64 version = upload.baseVersion + 1;
    // A stale base is answered before anything is written; the check that counts comes below.
    if (latestVersion(userId).value_or(0) != upload.baseVersion) {
        return std::nullopt;
    }

    const std::string blobId = newId();
    // Parts written so far; deleted again unless a version comes to refer to them.
    qint64 parts = 0;
    struct Cleanup {
        const VaultStore& store;
        const std::string& blobId;
        const qint64& parts;
        bool keep = false;
        ~Cleanup() {
            if (!keep) {
                try {
                    store.deleteParts(blobId, parts);
                } catch (...) {
                    // dropUnfinishedBlobs deletes them later.
                }
            }
        }
    } cleanup{*this, blobId, parts};
    {
        const UnsyncedCommits unsynced(_db);
        writeParts(userId, blobId, upload.encryptedBlob, now, afterEachPart, parts);
    }

    bool inserted = false;
    {
        Transaction transaction(_db);
        if (admit) {
            admit();
        }
        if (latestVersion(userId).value_or(0) != upload.baseVersion) {
            return std::nullopt;
        }
        QSqlQuery insert;
        inserted = _db.tryRun(
            insert,
            QStringLiteral("INSERT INTO vault_versions (user_id, version, encrypted_blob, "
                           "blob_id, blob_parts, blob_nonce, blob_hash, device_id, created_at) "
                           "VALUES (?, ?, '', ?, ?, ?, ?, ?, ?)"),
            {q(userId), version, q(blobId), parts, q(upload.blobNonce), q(upload.blobHash),
             q(deviceId), now});
        if (inserted) {
            insert.finish();
            transaction.commit();
            cleanup.keep = true;
        }
    }
    if (inserted) {
        try {
            dropVersionsUpTo(userId, version - _history);
        } catch (...) {
        }
        return version;
    }
    // Another instance stored the same version between our read and our insert (PostgreSQL):
    // that is the conflict the client expects. Anything else is a failure.
    if (latestVersion(userId).value_or(0) >= version) {
        return std::nullopt;
    }
    throw ApiError::internal();
}

void VaultStore::writeParts(const std::string& userId, const std::string& blobId,
                            const QByteArray& blob, qint64 now,
                            const std::function<void()>& afterEachPart, qint64& written) const {
    qint64& part = written;
    qsizetype start = 0;
    do {
        const qsizetype end = partEnd(blob, start);
        _db.run("store a part of a vault",
                QStringLiteral("INSERT INTO vault_blob_parts (blob_id, part, user_id, created_at, "
                               "data) VALUES (?, ?, ?, ?, ?)"),
                {q(blobId), part, q(userId), now,
                 _db.largeText(QByteArray::fromRawData(blob.constData() + start, end - start))});
        ++part;
        start = end;
        if (afterEachPart) {
            afterEachPart();
        }
    } while (start < blob.size());
}

void VaultStore::deleteParts(const std::string& blobId, qint64 parts) const {
    const UnsyncedCommits unsynced(_db);
    for (qint64 part = 0; part < parts; ++part) {
        QSqlQuery query;
        (void)_db.tryRun(
            query, QStringLiteral("DELETE FROM vault_blob_parts WHERE blob_id = ? AND part = ?"),
            {q(blobId), part});
    }
}

void VaultStore::dropVersionsUpTo(const std::string& userId, qint64 version) const {
    // Only housekeeping, after the new version is stored: what fails here is dropped by the next
    // upload or by dropUnfinishedBlobs.
    if (version < 1) {
        return;
    }
    std::vector<std::pair<std::string, qint64>> blobs;
    {
        QSqlQuery query;
        if (!_db.tryRun(query,
                        QStringLiteral("SELECT blob_id, blob_parts FROM vault_versions WHERE "
                                       "user_id = ? AND version <= ?"),
                        {q(userId), version})) {
            return;
        }
        while (query.next()) {
            blobs.emplace_back(query.value(0).toString().toStdString(),
                               query.value(1).toLongLong());
        }
    }
    QSqlQuery drop;
    if (!_db.tryRun(drop,
                    QStringLiteral("DELETE FROM vault_versions WHERE user_id = ? AND version <= ?"),
                    {q(userId), version})) {
        return;
    }
    drop.finish();
    for (const auto& [blobId, parts] : blobs) {
        deleteParts(blobId, parts);
    }
}

void VaultStore::dropUnfinishedBlobs(qint64 startedBefore) const {
    std::vector<std::pair<std::string, qint64>> parts;
    {
        QSqlQuery query = _db.run(
            "find unfinished vault parts",
            QStringLiteral("SELECT blob_id, part FROM vault_blob_parts WHERE created_at < ? AND "
                           "blob_id NOT IN (SELECT blob_id FROM vault_versions WHERE blob_id IS "
                           "NOT NULL)"),
            {startedBefore});
        while (query.next()) {
            parts.emplace_back(query.value(0).toString().toStdString(),
                               query.value(1).toLongLong());
        }
    }
    for (const auto& [blobId, part] : parts) {
        _db.run("delete an unfinished vault part",
                QStringLiteral("DELETE FROM vault_blob_parts WHERE blob_id = ? AND part = ?"),
                {q(blobId), part});
    }
}

}  // namespace nimbral::server
