// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/ServerConfig.h"

#include <QCommandLineParser>
#include <QFile>
#include <QRegularExpression>

#include <sodium.h>

#include <functional>
#include <limits>

namespace nimbral::server {

static_assert(crypto_pwhash_OPSLIMIT_INTERACTIVE == 2);
static_assert(crypto_pwhash_MEMLIMIT_INTERACTIVE == 64u * 1024 * 1024);

bool ServerConfig::usesPostgres() const {
    return database.startsWith(QLatin1String("postgresql://")) ||
           database.startsWith(QLatin1String("postgres://"));
}

bool ServerConfig::registrationOpen() const {
    switch (registration) {
        case Registration::open:
            return true;
        case Registration::closed:
            return false;
        case Registration::automatic:
            break;
    }
    return listenAddress.isLoopback() && trustedProxies.isEmpty();
}

namespace {

std::optional<qint64> parseScaled(const QString& text, const QRegularExpression& pattern,
                                  const std::function<qint64(const QString&)>& unitScale) {
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 number = match.captured(1).toLongLong(&ok);
    const qint64 scale = unitScale(match.captured(2).toLower());
    if (!ok || scale <= 0 || number > std::numeric_limits<qint64>::max() / scale) {
        return std::nullopt;
    }
    return number * scale;
}

// One option: its command-line name, environment variable, help text, and how it is applied.
struct OptionSpec {
    QString name;
    QString env;
    QString help;
    QString valueName;
    std::function<bool(ServerConfig&, const QString&)> apply;
};

bool applyPositiveInt(int& target, const QString& text, int minimum) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < minimum) {
        return false;
    }
    target = value;
    return true;
}

bool applyDurationMs(int& target, const QString& text) {
    const auto micros = parseDurationMicros(text);
    if (!micros || *micros < 1000 || *micros / 1000 > std::numeric_limits<int>::max()) {
        return false;
    }
    target = static_cast<int>(*micros / 1000);
    return true;
}

QList<OptionSpec> optionSpecs() {
    return {
        {"listen", "NIMBRAL_SYNC_LISTEN", "Address to listen on (default 127.0.0.1).", "address",
         [](ServerConfig& c, const QString& v) {
             QHostAddress address;
             if (!address.setAddress(v.trimmed())) {
                 return false;
             }
             c.listenAddress = address;
             return true;
         }},
        {"port", "NIMBRAL_SYNC_PORT", "TCP port (default 8787; 0 picks a free one).", "port",
         [](ServerConfig& c, const QString& v) {
             int port = 0;
             if (!applyPositiveInt(port, v, 0) || port > 65535) {
                 return false;
             }
             c.port = static_cast<quint16>(port);
             return true;
         }},
        {"database", "NIMBRAL_SYNC_DATABASE",
         "SQLite file path (default nimbral-sync.sqlite3) or postgresql://user:password@host:port/"
         "name URL. Prefer the environment variable for URLs with a password.",
         "path-or-url",
         [](ServerConfig& c, const QString& v) {
             if (v.trimmed().isEmpty()) {
                 return false;
             }
             c.database = v.trimmed();
             return true;
         }},
        {"max-body-size", "NIMBRAL_SYNC_MAX_BODY_SIZE",
         "Largest accepted request body, e.g. 256M (default).", "size",
         [](ServerConfig& c, const QString& v) {
             const auto bytes = parseByteSize(v);
             if (!bytes || *bytes < 1024) {
                 return false;
             }
             c.maxBodyBytes = *bytes;
             return true;
         }},
        {"upload-budget", "NIMBRAL_SYNC_UPLOAD_BUDGET",
         "Request bodies over 1 MiB (vault uploads) in flight at once, in all, e.g. 512M "
         "(default); one beyond it gets 503 UPLOADS_BUSY.",
         "size",
         [](ServerConfig& c, const QString& v) {
             const auto bytes = parseByteSize(v);
             if (!bytes || *bytes < 1024 * 1024) {
                 return false;
             }
             c.uploadBudgetBytes = *bytes;
             return true;
         }},
        {"token-lifetime", "NIMBRAL_SYNC_TOKEN_LIFETIME",
         "How long a session token is valid, e.g. 30d (default), 12h.", "duration",
         [](ServerConfig& c, const QString& v) {
             const auto micros = parseDurationMicros(v);
             if (!micros || *micros <= 0) {
                 return false;
             }
             c.tokenLifetimeMicros = *micros;
             return true;
         }},
        {"session-max-age", "NIMBRAL_SYNC_SESSION_MAX_AGE",
         "How long after a sign-in refreshes may renew its token, e.g. 180d (default).", "duration",
         [](ServerConfig& c, const QString& v) {
             const auto micros = parseDurationMicros(v);
             if (!micros || *micros <= 0) {
                 return false;
             }
             c.sessionMaxAgeMicros = *micros;
             return true;
         }},
        {"rate-limit-burst", "NIMBRAL_SYNC_RATE_LIMIT_BURST",
         "Sign-in and revoke attempts allowed at once per address and per account (default 10).",
         "count",
         [](ServerConfig& c, const QString& v) {
             return applyPositiveInt(c.rateLimitBurst, v, 1);
         }},
        {"rate-limit-interval", "NIMBRAL_SYNC_RATE_LIMIT_INTERVAL",
         "Time after which one more attempt is allowed (default 60s).", "duration",
         [](ServerConfig& c, const QString& v) {
             const auto micros = parseDurationMicros(v);
             if (!micros || *micros <= 0) {
                 return false;
             }
             c.rateLimitIntervalMicros = *micros;
             return true;
         }},
        {"wrong-password-delay", "NIMBRAL_SYNC_WRONG_PASSWORD_DELAY",
         "Wait before an account's next sign-in once its wrong passwords from anywhere reach "
         "twice --rate-limit-burst; doubled with each one more (default 1s).",
         "duration",
         [](ServerConfig& c, const QString& v) {
             const auto micros = parseDurationMicros(v);
             if (!micros || *micros <= 0) {
                 return false;
             }
             c.wrongPasswordDelayMicros = *micros;
             return true;
         }},
        {"wrong-password-max-delay", "NIMBRAL_SYNC_WRONG_PASSWORD_MAX_DELAY",
         "The longest such wait (default 15m).", "duration",
         [](ServerConfig& c, const QString& v) {
             const auto micros = parseDurationMicros(v);
             if (!micros || *micros <= 0) {
                 return false;
             }
             c.wrongPasswordMaxDelayMicros = *micros;
             return true;
         }},
        {"user-lookups-per-minute", "NIMBRAL_SYNC_USER_LOOKUPS_PER_MINUTE",
         "Users one account may look up per minute, at least --chat-messages-per-minute "
         "(default 120).",
         "count",
         [](ServerConfig& c, const QString& v) {
             return applyPositiveInt(c.userLookupsPerMinute, v, 1);
         }},
        {"contacts-per-hour", "NIMBRAL_SYNC_CONTACTS_PER_HOUR",
         "Chat contacts one account may add per hour (default 30).", "count",
         [](ServerConfig& c, const QString& v) {
             return applyPositiveInt(c.contactsPerHour, v, 1);
         }},
        {"vault-history", "NIMBRAL_SYNC_VAULT_HISTORY",
         "Vault versions kept per account, the latest included (default 10).", "count",
         [](ServerConfig& c, const QString& v) { return applyPositiveInt(c.vaultHistory, v, 1); }},
        {"argon2-opslimit", "NIMBRAL_SYNC_ARGON2_OPSLIMIT",
         "Argon2id passes for sync passwords (default 2, libsodium's interactive limit).", "count",
         [](ServerConfig& c, const QString& v) {
             bool ok = false;
             const qulonglong value = v.trimmed().toULongLong(&ok);
             if (!ok || value < crypto_pwhash_OPSLIMIT_MIN || value > crypto_pwhash_OPSLIMIT_MAX) {
                 return false;
             }
             c.argon2OpsLimit = value;
             return true;
         }},
        {"argon2-memlimit", "NIMBRAL_SYNC_ARGON2_MEMLIMIT",
         "Argon2id memory for sync passwords, e.g. 64M (default).", "size",
         [](ServerConfig& c, const QString& v) {
             const auto bytes = parseByteSize(v);
             if (!bytes || *bytes < static_cast<qint64>(crypto_pwhash_MEMLIMIT_MIN) ||
                 static_cast<quint64>(*bytes) > crypto_pwhash_MEMLIMIT_MAX) {
                 return false;
             }
             c.argon2MemLimit = static_cast<std::size_t>(*bytes);
             return true;
         }},
        {"trusted-proxy", "NIMBRAL_SYNC_TRUSTED_PROXIES",
         "Address of a reverse proxy whose X-Forwarded-For is believed; the environment variable "
         "takes a comma-separated list.",
         "address",
         [](ServerConfig& c, const QString& v) {
             for (const QString& part : v.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                 QHostAddress address;
                 if (!address.setAddress(part.trimmed())) {
                     return false;
                 }
                 c.trustedProxies.append(address);
             }
             return true;
         }},
        {"session-check-interval", "NIMBRAL_SYNC_SESSION_CHECK_INTERVAL",
         "How often open chat sockets are checked against their sessions (default 30s).",
         "duration",
         [](ServerConfig& c, const QString& v) {
             return applyDurationMs(c.sessionCheckIntervalMs, v);
         }},
        {"idle-timeout", "NIMBRAL_SYNC_IDLE_TIMEOUT",
         "Close HTTP connections idle for this long (default 120s).", "duration",
         [](ServerConfig& c, const QString& v) { return applyDurationMs(c.idleTimeoutMs, v); }},
        {"registration", "NIMBRAL_SYNC_REGISTRATION",
         "open: an unknown e-mail at sign-in creates its account; closed: only accounts made "
         "with 'nimbral-sync users add' sign in. Default: open only while listening on loopback "
         "with no trusted proxy.",
         "open|closed",
         [](ServerConfig& c, const QString& v) {
             const QString value = v.trimmed().toLower();
             if (value == QLatin1String("open")) {
                 c.registration = ServerConfig::Registration::open;
             } else if (value == QLatin1String("closed")) {
                 c.registration = ServerConfig::Registration::closed;
             } else {
                 return false;
             }
             return true;
         }},
        {"head-timeout", "NIMBRAL_SYNC_HEAD_TIMEOUT",
         "Close connections whose request head is not complete this long after it began "
         "(default 20s).",
         "duration",
         [](ServerConfig& c, const QString& v) { return applyDurationMs(c.headTimeoutMs, v); }},
        {"body-timeout", "NIMBRAL_SYNC_BODY_TIMEOUT",
         "Close connections whose request body is not complete this long after its head, plus "
         "its length at --min-body-rate (default 20s).",
         "duration",
         [](ServerConfig& c, const QString& v) { return applyDurationMs(c.bodyTimeoutMs, v); }},
        {"min-body-rate", "NIMBRAL_SYNC_MIN_BODY_RATE",
         "Bytes per second that a request body is given time for (default 8192).", "count",
         [](ServerConfig& c, const QString& v) {
             return applyPositiveInt(c.minBodyBytesPerSecond, v, 1);
         }},
        {"max-connections", "NIMBRAL_SYNC_MAX_CONNECTIONS",
         "Open connections in all, chat sockets included (default 1000; kept below the "
         "process's descriptor limit).",
         "count",
         [](ServerConfig& c, const QString& v) {
             return applyPositiveInt(c.maxConnections, v, 1);
         }},
        {"max-connections-per-address", "NIMBRAL_SYNC_MAX_CONNECTIONS_PER_ADDRESS",
         "Open connections per client address, an IPv6 /64 counting as one (default 64; trusted "
         "proxies are not capped).",
         "count",
         [](ServerConfig& c, const QString& v) {
             return applyPositiveInt(c.maxConnectionsPerAddress, v, 1);
         }},
        {"workers", "NIMBRAL_SYNC_WORKERS",
         "Threads that hash passwords and read or write whole vaults (default: the cores, 2 to "
         "8); each password hash holds the Argon2id memory while it runs.",
         "count",
         [](ServerConfig& c, const QString& v) {
             return applyPositiveInt(c.workerThreads, v, 1) && c.workerThreads <= 256;
         }},
        {"max-sockets-per-session", "NIMBRAL_SYNC_MAX_SOCKETS_PER_SESSION",
         "Chat sockets one session may hold open; a new one closes the oldest (default 4).",
         "count",
         [](ServerConfig& c, const QString& v) {
             return applyPositiveInt(c.maxSocketsPerSession, v, 1);
         }},
        {"pong-timeout", "NIMBRAL_SYNC_PONG_TIMEOUT",
         "Close a chat socket that leaves a ping unanswered this long (default 30s).", "duration",
         [](ServerConfig& c, const QString& v) { return applyDurationMs(c.pongTimeoutMs, v); }},
        {"chat-max-message-size", "NIMBRAL_SYNC_CHAT_MAX_MESSAGE_SIZE",
         "Largest encrypted chat message, e.g. 96K (default).", "size",
         [](ServerConfig& c, const QString& v) {
             const auto bytes = parseByteSize(v);
             if (!bytes || *bytes < 1024 || *bytes > 64LL * 1024 * 1024) {
                 return false;
             }
             c.maxChatMessageBytes = *bytes;
             return true;
         }},
        {"chat-messages-per-minute", "NIMBRAL_SYNC_CHAT_MESSAGES_PER_MINUTE",
         "Chat messages one user may send per minute (default 60).", "count",
         [](ServerConfig& c, const QString& v) {
             return applyPositiveInt(c.chatMessagesPerMinute, v, 1);
         }},
        {"chat-pending-limit", "NIMBRAL_SYNC_CHAT_PENDING_LIMIT",
         "Messages kept for a contact until its peer adds the sender back (default 20).", "count",
         [](ServerConfig& c, const QString& v) {
             return applyPositiveInt(c.chatPendingMessages, v, 1);
         }},
        {"chat-quota", "NIMBRAL_SYNC_CHAT_QUOTA",
         "Chat message bytes kept for one account's messages at a time, e.g. 64M (default).",
         "size",
         [](ServerConfig& c, const QString& v) {
             const auto bytes = parseByteSize(v);
             if (!bytes || *bytes < 1024) {
                 return false;
             }
             c.chatQuotaBytes = *bytes;
             return true;
         }},
        {"chat-retention", "NIMBRAL_SYNC_CHAT_RETENTION",
         "Forget a chat message this long after it was sent (default 90d).", "duration",
         [](ServerConfig& c, const QString& v) {
             const auto micros = parseDurationMicros(v);
             if (!micros || *micros <= 0) {
                 return false;
             }
             c.chatRetentionMicros = *micros;
             return true;
         }},
        {"chat-page-size", "NIMBRAL_SYNC_CHAT_PAGE_SIZE",
         "Messages in one answer of GET /chat/messages, the newest (default 200).", "count",
         [](ServerConfig& c, const QString& v) { return applyPositiveInt(c.chatPageSize, v, 1); }},
    };
}

}  // namespace

bool readEnvFile(const QString& path, QProcessEnvironment& settings) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    const QProcessEnvironment given = settings;
    for (const QString& raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || equals <= 0) {
            continue;
        }
        const QString name = line.left(equals).trimmed();
        QString value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.mid(1, value.size() - 2);
        }
        if (!given.contains(name)) {
            settings.insert(name, value);
        }
    }
    return true;
}

std::optional<qint64> parseDurationMicros(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,12})\\s*(ms|s|m|h|d)?$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return parseScaled(text, pattern, [](const QString& unit) -> qint64 {
        if (unit == QLatin1String("ms")) {
            return 1000;
        }
        if (unit.isEmpty() || unit == QLatin1String("s")) {
            return 1'000'000;
        }
        if (unit == QLatin1String("m")) {
            return 60'000'000;
        }
        if (unit == QLatin1String("h")) {
            return 3'600'000'000LL;
        }
        return 86'400'000'000LL;
    });
}

std::optional<qint64> parseByteSize(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{1,15})\\s*(k|kb|kib|m|mb|mib|g|gb|gib)?$"),
        QRegularExpression::CaseInsensitiveOption);
    return parseScaled(text, pattern, [](const QString& unit) -> qint64 {
        if (unit.isEmpty()) {
            return 1;
        }
        switch (unit.at(0).toLatin1()) {
            case 'k':
                return 1024;
            case 'm':
                return 1024 * 1024;
            default:
                return 1024LL * 1024 * 1024;
        }
    });
}

ConfigParseResult parseServerConfig(const QStringList& arguments, const QProcessEnvironment& env) {
    const QList<OptionSpec> specs = optionSpecs();
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("nimbral-sync: the sync service for Nimbral vaults and chats.\n"
                       "nimbral-sync users add EMAIL | users set-password EMAIL | users list | "
                       "users remove EMAIL: manage accounts (add and set-password read the "
                       "password from standard input). They read the settings file (--env-file, "
                       "else " NIMBRAL_SYNC_DEFAULT_ENV_FILE
                       ") under the environment, and need the database "
                       "named there, in the environment or with --database.\n"
                       "Every option can also be given by the environment variable named in its "
                       "help; the command line wins."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption quiet(QStringLiteral("quiet"),
                                   QStringLiteral("Do not log requests (NIMBRAL_SYNC_QUIET=1)."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption envFile(
        QStringLiteral("env-file"),
        QStringLiteral("Read settings from this file of NAME=value lines, as the package's unit "
                       "passes them to the service; the environment and the command line win. "
                       "The users commands read " NIMBRAL_SYNC_DEFAULT_ENV_FILE
                       " unless told another "
                       "[NIMBRAL_SYNC_ENV_FILE]."),
        QStringLiteral("file"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(quiet);
    parser.addOption(envFile);
    for (const OptionSpec& spec : specs) {
        parser.addOption(QCommandLineOption(
            spec.name, spec.help + QStringLiteral(" [") + spec.env + QStringLiteral("]"),
            spec.valueName));
    }

    ConfigParseResult result;
    if (!parser.parse(arguments)) {
        result.message = parser.errorText();
        result.exitCode = 2;
        return result;
    }
    if (parser.isSet(help)) {
        result.message = parser.helpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.message = QStringLiteral("nimbral-sync " NIMBRAL_VERSION);
        return result;
    }
    const QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty() && positional[0] != QLatin1String("users")) {
        result.message = QStringLiteral("Unexpected argument: ") + positional[0];
        result.exitCode = 2;
        return result;
    }
    result.command = positional;

    QProcessEnvironment settings = env;
    QString envFilePath = parser.isSet(envFile)
                              ? parser.value(envFile)
                              : env.value(QStringLiteral("NIMBRAL_SYNC_ENV_FILE"));
    const bool envFileNamed = !envFilePath.isEmpty();
    if (!envFileNamed && !positional.isEmpty()) {
        envFilePath = QStringLiteral(NIMBRAL_SYNC_DEFAULT_ENV_FILE);
    }
    if (!envFilePath.isEmpty() && (envFileNamed || QFile::exists(envFilePath)) &&
        !readEnvFile(envFilePath, settings)) {
        result.message = QStringLiteral("Cannot read the settings file ") + envFilePath;
        result.exitCode = 1;
        return result;
    }
    if (!positional.isEmpty() && !parser.isSet(QStringLiteral("database")) &&
        !settings.contains(QStringLiteral("NIMBRAL_SYNC_DATABASE"))) {
        // Opening the default would create an empty database beside wherever the command runs.
        result.message = QStringLiteral(
            "Which database? Give --database or NIMBRAL_SYNC_DATABASE (or set it in the settings "
            "file, " NIMBRAL_SYNC_DEFAULT_ENV_FILE " unless --env-file names another).");
        result.exitCode = 2;
        return result;
    }

    ServerConfig config;
    for (const OptionSpec& spec : specs) {
        QStringList values = parser.values(spec.name);
        QString source = QStringLiteral("--") + spec.name;
        if (values.isEmpty() && settings.contains(spec.env)) {
            values = {settings.value(spec.env)};
            source = spec.env;
        }
        for (const QString& value : values) {
            if (!spec.apply(config, value)) {
                // The value itself is not echoed: the database option may carry a password.
                result.message = QStringLiteral("Invalid value for ") + source;
                result.exitCode = 2;
                return result;
            }
        }
    }
    const QString quietEnv = settings.value(QStringLiteral("NIMBRAL_SYNC_QUIET"));
    config.logRequests =
        !parser.isSet(quiet) && !(quietEnv == QLatin1String("1") || quietEnv == "true");
    result.config = config;
    return result;
}

}  // namespace nimbral::server
