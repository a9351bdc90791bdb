#include "server/VaultStore.h"

#include "server/ApiError.h"
#include "server/Database.h"

#include <QSqlQuery>

#include <limits>

namespace nimbral::server {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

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
    QSqlQuery query =
        _db.run("read the latest vault",
                QStringLiteral("SELECT version, encrypted_blob FROM vault_versions WHERE "
                               "user_id = ? ORDER BY version DESC LIMIT 1"),
                {q(userId)});
    if (!query.next()) {
        return std::nullopt;
    }
    return StoredVault{query.value(0).toLongLong(), query.value(1).toByteArray()};
}

std::optional<qint64> VaultStore::append(const std::string& userId, const std::string& deviceId,
                                         const VaultUpload& upload, qint64 now) const {
    // The latest version never reaches the largest integer, so that base is always stale (and
    // adding one to it would overflow).
    if (upload.baseVersion >= std::numeric_limits<qint64>::max()) {
        return std::nullopt;
    }
    const qint64 version = upload.baseVersion + 1;
    {
        Transaction transaction(_db);
        if (latestVersion(userId).value_or(0) != upload.baseVersion) {
            return std::nullopt;
        }
        QSqlQuery insert;
        const bool inserted = _db.tryRun(
            insert,
            QStringLiteral("INSERT INTO vault_versions (user_id, version, encrypted_blob, "
                           "blob_nonce, blob_hash, device_id, created_at) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {q(userId), version, _db.largeText(upload.encryptedBlob), q(upload.blobNonce),
             q(upload.blobHash), q(deviceId), now});
        if (inserted) {
            insert.finish();
            _db.run("drop old vault versions",
                    QStringLiteral("DELETE FROM vault_versions WHERE user_id = ? AND version <= ?"),
                    {q(userId), version - _history});
            transaction.commit();
            return version;
        }
    }
    // Another instance stored the same version between our read and our insert (PostgreSQL):
    // that is the conflict the client expects. Anything else is a failure.
    if (latestVersion(userId).value_or(0) >= version) {
        return std::nullopt;
    }
    throw ApiError::internal();
}

}  // namespace nimbral::server
