#pragma once

#include "server/AccountStore.h"
#include "server/ChatStore.h"
#include "server/RateLimiter.h"
#include "server/VaultStore.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <string>

namespace nimbral::server {

class Database;
class EventBus;
class JsonBody;
class PasswordHasher;
struct ServerConfig;

// An answer: status and JSON body, members in the order the client reads them.
struct Answer {
    int status = 200;
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    // When set, sent instead of `body` (an answer written without a JSON tree).
    QByteArray raw;
};

// What each endpoint does, apart from HTTP. Every object is looked up through the caller's own
// account: another user's vault, contact or messages is answered as not found.
class SyncService {
public:
    SyncService(const ServerConfig& config, const Database& db, EventBus& bus);
    ~SyncService();

    // The session named by an "authorization: Bearer <token>" header; throws 401 otherwise.
    SessionInfo authenticate(const QByteArray& authorization) const;

    // `clientKey` identifies the client's address for rate limiting.
    Answer connect(const JsonBody& body, const std::string& clientKey);
    Answer refresh(const SessionInfo& caller);
    Answer changeSyncPassword(const SessionInfo& caller, const JsonBody& body);
    Answer devices(const SessionInfo& caller) const;
    Answer revokeOtherDevices(const SessionInfo& caller, const JsonBody& body,
                              const std::string& clientKey);
    Answer latestVault(const SessionInfo& caller) const;
    Answer latestVaultVersion(const SessionInfo& caller) const;
    Answer uploadVault(const SessionInfo& caller, JsonBody& body);
    Answer findChatUser(const SessionInfo& caller, const QString& email) const;
    Answer publishChatIdentity(const SessionInfo& caller, const JsonBody& body);
    Answer createChatContact(const SessionInfo& caller, const JsonBody& body);
    Answer listChatMessages(const SessionInfo& caller, const QString& contactId) const;
    Answer sendChatMessage(const SessionInfo& caller, const JsonBody& body);

    // Housekeeping: forgets expired sessions.
    void purgeExpiredSessions() const;

    const AccountStore& accounts() const { return _accounts; }

private:
    Answer sessionAnswer(const std::string& userId, const std::string& deviceId,
                         const IssuedSession& session) const;
    void checkRateLimit(const std::string& action, const std::string& clientKey,
                        const std::string& accountKey);

    const ServerConfig& _config;
    const Database& _db;
    EventBus& _bus;
    std::unique_ptr<PasswordHasher> _hasher;
    AccountStore _accounts;
    VaultStore _vaults;
    ChatStore _chats;
    RateLimiter _limiter;
};

}  // namespace nimbral::server
