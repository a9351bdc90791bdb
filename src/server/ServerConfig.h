// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "server/MicrosClock.h"

#include <QHostAddress>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace nimbral::server {

struct ServerConfig {
    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 8787;  // 0 picks a free port
    // A file path selects SQLite; a postgresql:// (or postgres://) URL selects PostgreSQL.
    QString database = QStringLiteral("nimbral-sync.sqlite3");
    // Large enough for a vault holding a 100 MiB file (about 187 MB of request).
    qint64 maxBodyBytes = 256LL * 1024 * 1024;
    // Bodies over 1 MiB (vault uploads) in flight at once, from their head to their answer, in
    // all: they arrive into files, but handling each takes a few times its size in memory.
    qint64 uploadBudgetBytes = 512LL * 1024 * 1024;
    qint64 tokenLifetimeMicros = 30LL * 24 * 3600 * 1'000'000;
    // Refreshes renew a token until this long after the sign-in that began the chain.
    qint64 sessionMaxAgeMicros = 180LL * 24 * 3600 * 1'000'000;
    // Sign-in and revoke attempts: a burst, then one more per interval, per address and per
    // account.
    int rateLimitBurst = 10;
    qint64 rateLimitIntervalMicros = 60LL * 1'000'000;
    // Wrong passwords for one account from anywhere: after twice rateLimitBurst, each one more
    // doubles the wait before the account's next sign-in, from the first delay to the longest
    // (addresses where the account signed in lately are not held back).
    qint64 wrongPasswordDelayMicros = 1'000'000;
    qint64 wrongPasswordMaxDelayMicros = 15LL * 60 * 1'000'000;
    // Users one account may look up per minute (a burst, then evenly spread): each encrypted
    // chat message looks up its recipient's key, so at least chatMessagesPerMinute.
    int userLookupsPerMinute = 120;
    // Contacts one account may add per hour (a burst, then evenly spread).
    int contactsPerHour = 30;
    int vaultHistory = 10;  // stored versions kept per account, the latest included
    // Argon2id limits for sync passwords; libsodium's interactive limits.
    unsigned long long argon2OpsLimit = 2;
    std::size_t argon2MemLimit = 64u * 1024 * 1024;
    // Threads that hash passwords and read or write whole vaults beside the event loop; 0: as
    // many as the machine has cores, 2 to 8. Each hash holds argon2MemLimit while it runs.
    int workerThreads = 0;
    // Peers whose X-Forwarded-For is believed (a reverse proxy on the same machine, say).
    QList<QHostAddress> trustedProxies;
    // How often open chat sockets are checked against their sessions (expiry, missed events).
    int sessionCheckIntervalMs = 30'000;
    // A connection that sends nothing for this long is closed (chat sockets are exempt).
    int idleTimeoutMs = 120'000;
    // A request head must be complete this long after the connection opened or its first byte.
    int headTimeoutMs = 20'000;
    // A request body must be complete this long after its head, plus its length at the minimum
    // rate, however slowly it trickles.
    int bodyTimeoutMs = 20'000;
    int minBodyBytesPerSecond = 8 * 1024;
    // Open connections in all and per client address (trusted proxies are not capped); the
    // total is kept below the process's descriptor limit.
    int maxConnections = 1000;
    int maxConnectionsPerAddress = 64;
    // Chat sockets one session may hold open (the oldest closes first), and how long a socket
    // may leave a ping unanswered.
    int maxSocketsPerSession = 4;
    int pongTimeoutMs = 30'000;
    // The longest encryptedPayload of a chat message: the envelope of the longest plaintext the
    // app sends (64 KiB, sealed and in Base64: 87.5 KB), with room.
    qint64 maxChatMessageBytes = 96 * 1024;
    // The payload bytes of one account's messages the service keeps at a time, and how long it
    // keeps a message (the apps keep their history in their vaults).
    qint64 chatQuotaBytes = 64LL * 1024 * 1024;
    qint64 chatRetentionMicros = 90LL * 24 * 3600 * 1'000'000;
    // Chat messages one user may send per minute (a burst, then evenly spread).
    int chatMessagesPerMinute = 60;
    // Messages kept for a contact that its peer has not added back yet.
    int chatPendingMessages = 20;
    // GET /chat/messages answers with at most this many, the newest.
    int chatPageSize = 200;
    bool logRequests = true;

    // For tests: a clock to move forward and a unique name for each in-process instance.
    MicrosClock clock = systemClock();
    QString instanceName = QStringLiteral("main");
    // For tests: runs on the worker thread before each job, so that a test decides when it ends.
    std::function<void()> beforeEachJob;
    // For tests: runs on the worker thread after each part of an uploaded vault is written.
    std::function<void()> afterEachVaultPart;

    // Whether an unknown e-mail at sign-in creates an account. Automatic: only while no one else
    // can reach the service (it listens on loopback and no proxy is trusted to pass requests on).
    enum class Registration { automatic, open, closed };
    Registration registration = Registration::automatic;

    bool usesPostgres() const;
    bool registrationOpen() const;
};

struct ConfigParseResult {
    std::optional<ServerConfig> config;  // none: print `message` and exit with `exitCode`
    QStringList command;                 // "users ...": an administrator's command, not the service
    QString message;
    int exitCode = 0;
};

// The settings file of the package, which its unit passes to the service as its environment.
#define NIMBRAL_SYNC_DEFAULT_ENV_FILE "/etc/nimbral-sync/nimbral-sync.env"

// Command-line options win over NIMBRAL_SYNC_* environment variables, which win over a settings
// file (--env-file; for the users commands the package's by default), which wins over defaults.
// The users commands need the database named in one of them.
ConfigParseResult parseServerConfig(const QStringList& arguments, const QProcessEnvironment& env);

// Adds the NAME=value lines of a settings file (systemd's EnvironmentFile: # comments, values
// optionally in quotes) to `settings`, keeping what it holds already; false when unreadable.
bool readEnvFile(const QString& path, QProcessEnvironment& settings);

// "90s", "15m", "12h", "30d", "500ms"; a bare number is seconds. None when malformed.
std::optional<qint64> parseDurationMicros(const QString& text);
// "1048576", "512K", "256M", "1G" (binary units; KiB/MiB/GiB also accepted).
std::optional<qint64> parseByteSize(const QString& text);

}  // namespace nimbral::server
