#include "server/ServiceContext.h"

#include "server/ApiError.h"
#include "server/PasswordHasher.h"
#include "server/ServerConfig.h"

#include <optional>

namespace nimbral::server {

namespace {

// A device's last activity is written at most this often, not on every request.
constexpr qint64 lastSeenResolution = 60LL * 1'000'000;

std::optional<std::string> bearerToken(const QByteArray& authorization) {
    const QByteArray header = authorization.trimmed();
    if (header.size() < 8 || header.size() > 600 ||
        header.left(7).toLower() != QByteArrayLiteral("bearer ")) {
        return std::nullopt;
    }
    return header.mid(7).trimmed().toStdString();
}

}  // namespace

ServiceContext::ServiceContext(const ServerConfig& config, const Database& db, EventBus& bus)
    : config(config),
      db(db),
      bus(bus),
      hasher(std::make_unique<PasswordHasher>(config.argon2OpsLimit, config.argon2MemLimit)),
      accounts(db),
      vaults(db, config.vaultHistory),
      chats(db),
      limiter(config.rateLimitBurst, config.rateLimitIntervalMicros, config.clock),
      chatLimiter(config.chatMessagesPerMinute, 60LL * 1'000'000 / config.chatMessagesPerMinute,
                  config.clock),
      workerDatabases(config),
      workers(config.workerThreads, config.beforeEachJob) {}

ServiceContext::~ServiceContext() = default;

SessionInfo ServiceContext::authenticate(const QByteArray& authorization) const {
    const auto token = bearerToken(authorization);
    if (!token) {
        throw ApiError::unauthorized();
    }
    const qint64 now = config.clock();
    const auto session = accounts.sessionByToken(*token, now);
    if (!session) {
        throw ApiError::unauthorized();
    }
    if (now - session->deviceLastSeenAt >= lastSeenResolution) {
        accounts.touchDevice(session->deviceId, now);
    }
    return *session;
}

bool ServiceContext::isLiveSession(const QByteArray& authorization) const {
    const auto token = bearerToken(authorization);
    try {
        return token && accounts.sessionByToken(*token, config.clock()).has_value();
    } catch (const ApiError&) {
        return false;
    }
}

void ServiceContext::checkRateLimit(const std::string& action, const std::string& clientKey,
                                    const std::string& accountKey) {
    const qint64 wait =
        limiter.acquire({action + "|address|" + clientKey, action + "|account|" + accountKey});
    if (wait > 0) {
        throw ApiError::rateLimited(wait);
    }
}

void ServiceContext::checkRateLimit(const std::string& action, const char* kind,
                                    const std::string& key) {
    const qint64 wait = limiter.acquire({action + '|' + kind + '|' + key});
    if (wait > 0) {
        throw ApiError::rateLimited(wait);
    }
}

}  // namespace nimbral::server
