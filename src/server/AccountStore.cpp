// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/AccountStore.h"

#include "server/Database.h"
#include "server/Tokens.h"

#include <QSqlQuery>

#include <algorithm>

namespace nimbral::server {

namespace {

// Keeps users, devices and sessions in SQL tables, binding each value as a parameter and turning
// rows into plain records. Sessions are found by token hash or id through one shared query that
// also requires a live device. Last-seen times come from two places: the devices table and, when a
// DeviceActivity is given, its noted times, which reads lay over the stored ones until a batch
// write has caught up. Methods that delete sessions in bulk for a user collect the ids first, so
// that the caller learns which ones ended.
QString q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string s(const QVariant& value) {
    return value.toString().toStdString();
}

// Takes the first row only and relies on the column order id, email, password_hash,
// chat_public_key, which both user lookups must keep.
std::optional<UserRecord> readUser(QSqlQuery& query) {
    if (!query.next()) {
        return std::nullopt;
    }
    UserRecord user{s(query.value(0)), s(query.value(1)), s(query.value(2)), std::nullopt};
    // s() would turn a null into an empty string, so a missing key is tested separately and stays
    // an empty optional.
    if (!query.value(3).isNull()) {
        user.chatPublicKey = s(query.value(3));
    }
    return user;
}

}  // namespace

std::optional<UserRecord> AccountStore::userByEmailKey(const std::string& emailKey) const {
    QSqlQuery query =
        _db.run("find an account",
                QStringLiteral("SELECT id, email, password_hash, chat_public_key FROM users "
                               "WHERE email_key = ?"),
                {q(emailKey)});
    return readUser(query);
}

std::optional<UserRecord> AccountStore::userById(const std::string& userId) const {
    QSqlQuery query =
        _db.run("find an account",
                QStringLiteral("SELECT id, email, password_hash, chat_public_key FROM users "
                               "WHERE id = ?"),
                {q(userId)});
    return readUser(query);
}

// The insert itself decides whether the account can be created, with no lookup beforehand that
// another request could overtake. The chat key starts as null whatever user.chatPublicKey holds;
// setChatPublicKey fills it in later.
bool AccountStore::insertUser(const UserRecord& user, const std::string& emailKey,
                              qint64 now) const {
    QSqlQuery query;
    return _db.tryRun(
        query,
        QStringLiteral("INSERT INTO users (id, email, email_key, password_hash, "
                       "chat_public_key, created_at) VALUES (?, ?, ?, ?, ?, ?)"),
        {q(user.id), q(user.email), q(emailKey), q(user.passwordHash), nullText(), now});
}

void AccountStore::setPasswordHash(const std::string& userId, const std::string& hash) const {
    _db.run("change a sync password",
            QStringLiteral("UPDATE users SET password_hash = ? WHERE id = ?"),
            {q(hash), q(userId)});
}

void AccountStore::setChatPublicKey(const std::string& userId, const std::string& publicKey) const {
    _db.run("publish a chat key",
            QStringLiteral("UPDATE users SET chat_public_key = ? WHERE id = ?"),
            {q(publicKey), q(userId)});
}

bool AccountStore::inContact(const std::string& userId, const std::string& otherUserId) const {
    // Each pair of users has one row, the lower id first (ChatStore).
    const bool userIsLow = userId < otherUserId;
    QSqlQuery query =
        _db.run("find a contact",
                QStringLiteral("SELECT 1 FROM contacts WHERE low_user_id = ? AND high_user_id = ?"),
                {q(userIsLow ? userId : otherUserId), q(userIsLow ? otherUserId : userId)});
    return query.next();
}

std::vector<UserSummary> AccountStore::users() const {
    // The count is a subquery rather than a join, so an account without live devices is still
    // listed, with 0.
    QSqlQuery query = _db.run(
        "list accounts",
        QStringLiteral("SELECT u.email, u.created_at, (SELECT COUNT(*) FROM devices d WHERE "
                       "d.user_id = u.id AND d.revoked_at IS NULL) FROM users u ORDER BY "
                       "u.email_key"));
    std::vector<UserSummary> result;
    while (query.next()) {
        result.push_back({s(query.value(0)), query.value(1).toLongLong(), query.value(2).toInt()});
    }
    return result;
}

bool AccountStore::removeUser(const std::string& emailKey) const {
    // The other tables refer to the account by id, so the e-mail key is resolved before anything
    // is deleted.
    const auto user = userByEmailKey(emailKey);
    if (!user) {
        return false;
    }
    const QVariantList id = {q(user->id)};
    const QVariantList twice = {q(user->id), q(user->id)};
    // All deletions belong to one transaction, and commit is reached only after the last of them,
    // so an account is not left half removed.
    Transaction transaction(_db);
    // Messages go before contacts because they are found through the contact rows; with those gone
    // first, the subquery would match nothing. The id is bound twice since the user may stand on
    // either side of a pair.
    _db.run("delete an account's messages",
            QStringLiteral("DELETE FROM chat_messages WHERE contact_id IN (SELECT id FROM contacts "
                           "WHERE low_user_id = ? OR high_user_id = ?)"),
            twice);
    _db.run("delete an account's contacts",
            QStringLiteral("DELETE FROM contacts WHERE low_user_id = ? OR high_user_id = ?"),
            twice);
    _db.run("delete an account's vaults",
            QStringLiteral("DELETE FROM vault_versions WHERE user_id = ?"), id);
    _db.run("delete an account's vault parts",
            QStringLiteral("DELETE FROM vault_blob_parts WHERE user_id = ?"), id);
    _db.run("delete an account's sessions",
            QStringLiteral("DELETE FROM sessions WHERE user_id = ?"), id);
    _db.run("delete an account's devices", QStringLiteral("DELETE FROM devices WHERE user_id = ?"),
            id);
    // The user row goes last, after the rows that carry its id.
    _db.run("delete an account", QStringLiteral("DELETE FROM users WHERE id = ?"), id);
    transaction.commit();
    return true;
}

std::string AccountStore::insertDevice(const std::string& userId, const std::string& name,
                                       const std::string& publicKey,
                                       const std::string& encryptedVaultKey, qint64 now) const {
    const std::string id = newId();
    // A new device counts as seen at its creation and has a null revoked_at, so sessions on it are
    // accepted at once.
    _db.run(
        "register a device",
        QStringLiteral("INSERT INTO devices (id, user_id, name, public_key, "
                       "encrypted_vault_key, created_at, last_seen_at, revoked_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        {q(id), q(userId), q(name), q(publicKey), q(encryptedVaultKey), now, now, nullInteger()});
    return id;
}

// Revoked devices are listed too, with revokedAt set. The id breaks ties between devices created
// at the same time, which keeps the order stable.
std::vector<DeviceRecord> AccountStore::devices(const std::string& userId) const {
    QSqlQuery query = _db.run("list devices",
                              QStringLiteral("SELECT id, name, created_at, last_seen_at, "
                                             "revoked_at FROM devices WHERE user_id = ? "
                                             "ORDER BY created_at, id"),
                              {q(userId)});
    std::vector<DeviceRecord> result;
    while (query.next()) {
        DeviceRecord device{s(query.value(0)), s(query.value(1)), query.value(2).toLongLong(),
                            lastSeen(s(query.value(0)), query.value(3).toLongLong()), std::nullopt};
        if (!query.value(4).isNull()) {
            device.revokedAt = query.value(4).toLongLong();
        }
        result.push_back(std::move(device));
    }
    return result;
}

std::optional<qint64> DeviceActivity::noted(const std::string& deviceId) const {
    const auto found = _times.find(deviceId);
    if (found == _times.end()) {
        return std::nullopt;
    }
    return found->second;
}

// A time is dropped only if it equals the one written. If 100 was written while a request noted
// 150, the entry stays for the next batch. The argument must be a copy, not the map that times()
// returns, because erasing from the map being walked would invalidate the loop.
void DeviceActivity::written(const std::map<std::string, qint64>& written) {
    for (const auto& [deviceId, at] : written) {
        const auto found = _times.find(deviceId);
        if (found != _times.end() && found->second == at) {
            _times.erase(found);
        }
    }
}

// Without an activity object or a noted time the stored value stands. Otherwise the later one
// wins: noted 150 over stored 100 gives 150, and noted 100 under stored 150 still gives 150.
qint64 AccountStore::lastSeen(const std::string& deviceId, qint64 written) const {
    const std::optional<qint64> noted = _activity ? _activity->noted(deviceId) : std::nullopt;
    return noted ? std::max(*noted, written) : written;
}

void AccountStore::writeLastSeen(const std::map<std::string, qint64>& times) const {
    Transaction transaction(_db);
    for (const auto& [deviceId, at] : times) {
        // The time is bound twice, as the new value and as the guard. A stored 200 is left alone
        // by a batch carrying 150, and the id of a deleted device matches no row.
        _db.run("note a device's activity",
                QStringLiteral("UPDATE devices SET last_seen_at = ? WHERE id = ? AND "
                               "last_seen_at < ?"),
                {at, q(deviceId), at});
    }
    transaction.commit();
}

// Ids are read before the rows change, since afterwards the sessions are gone and the devices no
// longer match revoked_at IS NULL. Session ids are appended to endedSessions, which is not cleared
// first. The result counts the devices that were live when read.
int AccountStore::revokeOtherDevices(const std::string& userId, const std::string& keepDeviceId,
                                     qint64 now, std::vector<std::string>& endedSessions) const {
    std::vector<std::string> deviceIds;
    {
        QSqlQuery query = _db.run("find devices to revoke",
                                  QStringLiteral("SELECT id FROM devices WHERE user_id = ? AND "
                                                 "id <> ? AND revoked_at IS NULL"),
                                  {q(userId), q(keepDeviceId)});
        while (query.next()) {
            deviceIds.push_back(s(query.value(0)));
        }
    }
    {
        QSqlQuery query = _db.run("find sessions to end",
                                  QStringLiteral("SELECT id FROM sessions WHERE user_id = ? AND "
                                                 "device_id <> ?"),
                                  {q(userId), q(keepDeviceId)});
        while (query.next()) {
            endedSessions.push_back(s(query.value(0)));
        }
    }
    _db.run("end other devices' sessions",
            QStringLiteral("DELETE FROM sessions WHERE user_id = ? AND device_id <> ?"),
            {q(userId), q(keepDeviceId)});
    // The null test keeps the original revocation time of devices revoked earlier.
    _db.run("revoke devices",
            QStringLiteral("UPDATE devices SET revoked_at = ? WHERE user_id = ? AND id <> ? AND "
                           "revoked_at IS NULL"),
            {now, q(userId), q(keepDeviceId)});
    return static_cast<int>(deviceIds.size());
}

void AccountStore::removeDevice(const std::string& userId, const std::string& deviceId) const {
    // Both statements take the user id first and the device id second. Requiring both means that a
    // device id of another user deletes nothing.
    const QVariantList ids = {q(userId), q(deviceId)};
    _db.run("end a device's sessions",
            QStringLiteral("DELETE FROM sessions WHERE user_id = ? AND device_id = ?"), ids);
    _db.run("remove a device", QStringLiteral("DELETE FROM devices WHERE user_id = ? AND id = ?"),
            ids);
}

IssuedSession AccountStore::createSession(const std::string& userId, const std::string& deviceId,
                                          qint64 now, qint64 lifetime, qint64 signInEndsAt) const {
    // The session ends at the earlier of its own lifetime and the sign-in limit: with now 1000,
    // lifetime 600 and a limit of 1300 it ends at 1300, not 1600. The token leaves only in the
    // returned value; the insert stores its hash.
    IssuedSession issued{newId(), newToken(), std::min(now + lifetime, signInEndsAt)};
    _db.run("start a session",
            QStringLiteral("INSERT INTO sessions (id, token_hash, user_id, device_id, created_at, "
                           "expires_at, sign_in_ends_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {q(issued.sessionId), q(tokenHash(issued.token)), q(userId), q(deviceId), now,
             issued.expiresAt, signInEndsAt});
    return issued;
}

// The column name is put into the SQL text because a name cannot be bound as a parameter, so it
// must be a fixed literal, as both callers pass; the value itself is bound. A session is refused
// from the very second expires_at equals now, and the join drops one whose device row is gone or
// revoked.
std::optional<SessionInfo> AccountStore::session(const char* column, const std::string& value,
                                                 qint64 now) const {
    QSqlQuery query = _db.run(
        "check a session",
        QStringLiteral(
            "SELECT s.id, s.user_id, s.device_id, s.expires_at, d.last_seen_at, "
            "s.token_hash, s.sign_in_ends_at FROM sessions s JOIN devices d ON d.id = s.device_id "
            "WHERE s.%1 = ? AND s.expires_at > ? AND d.revoked_at IS NULL")
            .arg(QLatin1String(column)),
        {q(value), now});
    if (!query.next()) {
        return std::nullopt;
    }
    // The lookup is by the token's hash, so its timing tells nothing about the token; the
    // comparison stays constant-time all the same.
    if (std::string_view(column) == "token_hash" && !constantTimeEquals(s(query.value(5)), value)) {
        return std::nullopt;
    }
    // The fields follow the SELECT order, skipping column 5, the hash. The device's time goes
    // through lastSeen so that activity not yet written is counted.
    return SessionInfo{s(query.value(0)),
                       s(query.value(1)),
                       s(query.value(2)),
                       query.value(3).toLongLong(),
                       lastSeen(s(query.value(2)), query.value(4).toLongLong()),
                       query.value(6).toLongLong()};
}

std::optional<SessionInfo> AccountStore::sessionByToken(const std::string& token,
                                                        qint64 now) const {
    return session("token_hash", tokenHash(token), now);
}

std::optional<SessionInfo> AccountStore::sessionById(const std::string& sessionId,
                                                     qint64 now) const {
    return session("id", sessionId, now);
}

void AccountStore::endSession(const std::string& sessionId) const {
    _db.run("end a session", QStringLiteral("DELETE FROM sessions WHERE id = ?"), {q(sessionId)});
}

std::vector<std::string> AccountStore::endSessionsExcept(const std::string& userId,
                                                         const std::string& keepSessionId) const {
    std::vector<std::string> ended;
    {
        // The ids are collected with the same condition the DELETE uses, so the returned list
        // names the sessions it is about to remove.
        QSqlQuery query =
            _db.run("find sessions to end",
                    QStringLiteral("SELECT id FROM sessions WHERE user_id = ? AND id <> ?"),
                    {q(userId), q(keepSessionId)});
        while (query.next()) {
            ended.push_back(s(query.value(0)));
        }
    }
    _db.run("end sessions", QStringLiteral("DELETE FROM sessions WHERE user_id = ? AND id <> ?"),
            {q(userId), q(keepSessionId)});
    return ended;
}

void AccountStore::deleteExpiredSessions(qint64 now) const {
    // This is the exact complement of the expires_at > now test in session(), so no session that a
    // lookup would still accept is removed.
    _db.run("forget expired sessions", QStringLiteral("DELETE FROM sessions WHERE expires_at <= ?"),
            {now});
}

}  // namespace nimbral::server
