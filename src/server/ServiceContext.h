// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "server/AccountStore.h"
#include "server/ChatStore.h"
#include "server/Database.h"
#include "server/RateLimiter.h"
#include "server/VaultStore.h"
#include "server/WorkerPool.h"

#include <QByteArray>
#include <QTimer>

#include <memory>
#include <string>

namespace nimbral::server {

class EventBus;
class PasswordHasher;
struct ServerConfig;

// What the areas of the API share: the options, the stores over the database, the bus that
// tells every instance's chat sockets about changes, the password hasher and the limiter of
// sign-in and revoke attempts, and the threads for the heavy steps. Every object is looked up
// through the caller's own account: another user's vault, contact or messages is answered as not
// found.
struct ServiceContext {
    ServiceContext(const ServerConfig& config, const Database& db, EventBus& bus);
    ~ServiceContext();
    ServiceContext(const ServiceContext&) = delete;
    ServiceContext& operator=(const ServiceContext&) = delete;

    // The session named by an "authorization: Bearer <token>" header; throws 401 otherwise.
    SessionInfo authenticate(const QByteArray& authorization) const;
    // Whether the header names a live session, without touching its device.
    bool isLiveSession(const QByteArray& authorization) const;
    // Takes an attempt at `action` from the client's address and from the account; throws 429
    // when either has none left.
    void checkRateLimit(const std::string& action, const std::string& clientKey,
                        const std::string& accountKey);
    // The same for one key alone ("address" or "account").
    void checkRateLimit(const std::string& action, const char* kind, const std::string& key);

    const ServerConfig& config;
    const Database& db;
    EventBus& bus;
    std::unique_ptr<PasswordHasher> hasher;
    // Devices' last activity, noted by authenticate and written by the workers every few seconds
    // and at the end. Declared before the store that reads through it.
    mutable DeviceActivity deviceActivity;
    AccountStore accounts;
    VaultStore vaults;
    ChatStore chats;
    RateLimiter limiter;
    // Chat messages per sender.
    RateLimiter chatLimiter;
    // Wrong sync passwords per account from anywhere, and where each account signed in lately.
    GrowingDelay wrongPasswords;
    KnownAddresses knownSignIns;
    // Looking up users (GET /chat/users) and adding contacts, per account: each tells something
    // about which addresses have accounts.
    RateLimiter lookupLimiter;
    RateLimiter contactLimiter;
    // The workers' own connections, for the statements that carry whole vaults. Declared before
    // the pool: its threads close their connections as they end.
    ThreadDatabases workerDatabases;
    // Argon2id and whole vaults, beside the event loop.
    WorkerPool workers;

private:
    // Hands the noted activity to a worker, unless a batch is being written.
    void writeDeviceActivity();

    QTimer _activityWrites;
    bool _writingActivity = false;
};

}  // namespace nimbral::server
