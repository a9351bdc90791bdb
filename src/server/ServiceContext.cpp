// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/ServiceContext.h"

#include "server/ApiError.h"
#include "server/ClientAddress.h"
#include "server/PasswordHasher.h"
#include "server/ServerConfig.h"

#include <optional>

namespace nimbral::server {

namespace {

// A device's last activity is noted at most this often, not on every request.
constexpr qint64 lastSeenResolution = 60LL * 1'000'000;
// How often the noted activity is written, in one transaction.
constexpr int activityWriteIntervalMs = 5'000;

// The header is trimmed before its size is checked, so 8 is the seven characters of "bearer " plus
// at least one of token: a bare "Bearer " shrinks to six characters and gives none. The scheme
// matches in any case, and the upper bound keeps overlong headers from reaching the session
// lookup.
std::optional<std::string> bearerToken(const QByteArray& authorization) {
    const QByteArray header = authorization.trimmed();
    if (header.size() < 8 || header.size() > 600 ||
        header.left(7).toLower() != QByteArrayLiteral("bearer ")) {
        return std::nullopt;
    }
    return header.mid(7).trimmed().toStdString();
}

}  // namespace

// Keeps references to `config`, `db` and `bus`, so all three must outlive the context. The
// per-minute and per-hour settings are divisors here and must be at least 1: 60 messages a minute
// give one more every 1,000,000 microseconds, 30 contacts an hour one more every 120,000,000.
ServiceContext::ServiceContext(const ServerConfig& config, const Database& db, EventBus& bus)
    : config(config),
      db(db),
      bus(bus),
      hasher(std::make_unique<PasswordHasher>(config.argon2OpsLimit, config.argon2MemLimit)),
      accounts(db, &deviceActivity),
      vaults(db, config.vaultHistory),
      chats(db),
      limiter(config.rateLimitBurst, config.rateLimitIntervalMicros, config.clock),
      chatLimiter(config.chatMessagesPerMinute, 60LL * 1'000'000 / config.chatMessagesPerMinute,
                  config.clock),
      // Twice what one address may fail: a stranger at one address never makes the owner wait,
      // only guesses from several addresses do.
      wrongPasswords(2 * config.rateLimitBurst, config.wrongPasswordDelayMicros,
                     config.wrongPasswordMaxDelayMicros, config.clock),
      knownSignIns(config.sessionMaxAgeMicros, config.clock),
      lookupLimiter(config.userLookupsPerMinute, 60LL * 1'000'000 / config.userLookupsPerMinute,
                    config.clock),
      contactLimiter(config.contactsPerHour, 3600LL * 1'000'000 / config.contactsPerHour,
                     config.clock),
      workerDatabases(config),
      workers(config.workerThreads, config.beforeEachJob) {
    _activityWrites.setInterval(activityWriteIntervalMs);
    QObject::connect(&_activityWrites, &QTimer::timeout, [this] { writeDeviceActivity(); });
    _activityWrites.start();
}

ServiceContext::~ServiceContext() {
    // The timer stops first so that no new batch is posted, then the running jobs end. A batch
    // whose completion has not run by then is still noted, so the write below includes it.
    _activityWrites.stop();
    workers.waitForDone();
    // What is still noted is written here, at the end, once.
    if (!deviceActivity.times().empty()) {
        // An exception leaving a destructor would end the process.
        try {
            accounts.writeLastSeen(deviceActivity.times());
        } catch (const ApiError&) {
            // Logged; the devices keep the times written before.
        }
    }
}

void ServiceContext::writeDeviceActivity() {
    if (_writingActivity || deviceActivity.times().empty()) {
        return;
    }
    _writingActivity = true;
    // What is being written stays noted, so that reads meanwhile still give it.
    std::map<std::string, qint64> batch = deviceActivity.times();
    // The job gets this pointer and its own copy of the batch, so it never reads `deviceActivity`,
    // which requests may change meanwhile.
    ThreadDatabases* databases = &workerDatabases;
    workers.post(
        &_activityWrites,
        [databases, batch] { AccountStore(databases->here()).writeLastSeen(batch); },
        [this, batch](bool written) {
            // Cleared after a failure too: the batch then stays noted and a later tick tries
            // again.
            _writingActivity = false;
            if (written) {
                deviceActivity.written(batch);
            }
        });
}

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
    // With a last activity at 100 s, a request at 159 s notes nothing and one at 160 s does.
    if (now - session->deviceLastSeenAt >= lastSeenResolution) {
        deviceActivity.note(session->deviceId, now);
    }
    return *session;
}

bool ServiceContext::isLiveSession(const QByteArray& authorization) const {
    const auto token = bearerToken(authorization);
    try {
        // A missing token short-circuits before it is dereferenced.
        return token && accounts.sessionByToken(*token, config.clock()).has_value();
    } catch (const ApiError&) {
        // A failed lookup counts as not live, so callers can't tell it from an expired session.
        return false;
    }
}

void ServiceContext::checkRateLimit(const std::string& action, const std::string& clientKey,
                                    const std::string& accountKey) {
    // The kind within the key keeps an account and an address of the same text apart. One client
    // address may yield several keys, and all go to the limiter in a single call.
    std::vector<std::string> keys = {action + "|account|" + accountKey};
    for (const std::string& network : limitKeys(clientKey)) {
        keys.push_back(action + "|address|" + network);
    }
    const qint64 wait = limiter.acquire(keys);
    if (wait > 0) {
        throw ApiError::rateLimited(wait);
    }
}

// Builds keys in the same form as the overload above, so both draw on the same allowances for an
// action. A string literal as second argument selects this overload, not the one taking a client
// key.
void ServiceContext::checkRateLimit(const std::string& action, const char* kind,
                                    const std::string& key) {
    std::vector<std::string> keys;
    for (const std::string& one :
         std::string_view(kind) == "address" ? limitKeys(key) : std::vector<std::string>{key}) {
        keys.push_back(action + '|' + kind + '|' + one);
    }
    const qint64 wait = limiter.acquire(keys);
    if (wait > 0) {
        throw ApiError::rateLimited(wait);
    }
}

}  // namespace nimbral::server
