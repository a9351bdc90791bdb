// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nimbral::server {

class Database;

struct UserRecord {
    std::string id;
    std::string email;
    std::string passwordHash;
    std::optional<std::string> chatPublicKey;
};

struct DeviceRecord {
    std::string id;
    std::string name;
    qint64 createdAt = 0;
    qint64 lastSeenAt = 0;
    std::optional<qint64> revokedAt;
};

struct UserSummary {
    std::string email;
    qint64 createdAt = 0;
    int deviceCount = 0;  // devices not revoked
};

// The caller of an authenticated request.
struct SessionInfo {
    std::string sessionId;
    std::string userId;
    std::string deviceId;
    qint64 expiresAt = 0;
    qint64 deviceLastSeenAt = 0;
    // When the chain of refreshes that began with a sign-in must end; 0 for sessions from before
    // the limit existed.
    qint64 signInEndsAt = 0;
};

struct IssuedSession {
    std::string sessionId;
    std::string token;  // handed to the client once; only its hash is stored
    qint64 expiresAt = 0;
};

// Devices' last activity noted but not yet known to be written: requests note it here and a
// worker writes it in batches (ServiceContext), so that no request waits for the disk to note
// it. The store's reads give these times over the written ones. Used on one thread only.
class DeviceActivity {
public:
    void note(const std::string& deviceId, qint64 at) { _times[deviceId] = at; }
    std::optional<qint64> noted(const std::string& deviceId) const;
    const std::map<std::string, qint64>& times() const { return _times; }
    // Forgets the times of `written` that are still the latest noted.
    void written(const std::map<std::string, qint64>& written);

private:
    std::map<std::string, qint64> _times;
};

// Users, their devices and their sessions.
class AccountStore {
public:
    explicit AccountStore(const Database& db, const DeviceActivity* activity = nullptr)
        : _db(db), _activity(activity) {}

    std::optional<UserRecord> userByEmailKey(const std::string& emailKey) const;
    std::optional<UserRecord> userById(const std::string& userId) const;
    // False when another account took the e-mail first.
    bool insertUser(const UserRecord& user, const std::string& emailKey, qint64 now) const;
    void setPasswordHash(const std::string& userId, const std::string& hash) const;
    void setChatPublicKey(const std::string& userId, const std::string& publicKey) const;
    // Whether the two users share a contact, whichever of them added it.
    bool inContact(const std::string& userId, const std::string& otherUserId) const;
    // Every account, by e-mail address.
    std::vector<UserSummary> users() const;
    // Deletes the account with its devices, sessions, vault versions, contacts and the messages
    // of those contacts; false when there is no such account.
    bool removeUser(const std::string& emailKey) const;

    std::string insertDevice(const std::string& userId, const std::string& name,
                             const std::string& publicKey, const std::string& encryptedVaultKey,
                             qint64 now) const;
    std::vector<DeviceRecord> devices(const std::string& userId) const;
    // Writes the devices' last activity in one transaction; a time never goes back (another
    // instance may have written a later one).
    void writeLastSeen(const std::map<std::string, qint64>& times) const;
    // Marks every other live device of the user revoked and ends their sessions; returns their
    // session ids through `endedSessions` and the number of devices.
    int revokeOtherDevices(const std::string& userId, const std::string& keepDeviceId, qint64 now,
                           std::vector<std::string>& endedSessions) const;
    // Ends the device's sessions and deletes it: a device that signed out is gone from the
    // account, and signing in again makes a new one.
    void removeDevice(const std::string& userId, const std::string& deviceId) const;

    // A session of `lifetime` that ends at `signInEndsAt` at the latest.
    IssuedSession createSession(const std::string& userId, const std::string& deviceId, qint64 now,
                                qint64 lifetime, qint64 signInEndsAt) const;
    // The live session holding this token, on a device that is not revoked.
    std::optional<SessionInfo> sessionByToken(const std::string& token, qint64 now) const;
    std::optional<SessionInfo> sessionById(const std::string& sessionId, qint64 now) const;
    void endSession(const std::string& sessionId) const;
    // Ends every session of the user but one; returns the ended ids.
    std::vector<std::string> endSessionsExcept(const std::string& userId,
                                               const std::string& keepSessionId) const;
    void deleteExpiredSessions(qint64 now) const;

private:
    std::optional<SessionInfo> session(const char* column, const std::string& value,
                                       qint64 now) const;

    qint64 lastSeen(const std::string& deviceId, qint64 written) const;

    const Database& _db;
    const DeviceActivity* _activity;
};

}  // namespace nimbral::server
