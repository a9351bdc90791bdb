// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/ServerConfig.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace nimbral::server {
namespace {

TEST(ServerConfigTest, ParsesDurationsAndSizes) {
    EXPECT_EQ(parseDurationMicros("90"), 90'000'000);
    EXPECT_EQ(parseDurationMicros("90s"), 90'000'000);
    EXPECT_EQ(parseDurationMicros("250ms"), 250'000);
    EXPECT_EQ(parseDurationMicros("15m"), 900'000'000);
    EXPECT_EQ(parseDurationMicros("12h"), 43'200'000'000);
    EXPECT_EQ(parseDurationMicros("30D"), 2'592'000'000'000);
    for (const char* bad : {"", "-5s", "1.5h", "5 weeks", "s", "999999999999999d"}) {
        EXPECT_FALSE(parseDurationMicros(bad).has_value()) << bad;
    }
    EXPECT_EQ(parseByteSize("1048576"), 1048576);
    EXPECT_EQ(parseByteSize("512K"), 512 * 1024);
    EXPECT_EQ(parseByteSize("256MiB"), 256LL * 1024 * 1024);
    EXPECT_EQ(parseByteSize("2g"), 2LL * 1024 * 1024 * 1024);
    for (const char* bad : {"", "12T", "-1", "1.5M", "M"}) {
        EXPECT_FALSE(parseByteSize(bad).has_value()) << bad;
    }
}

TEST(ServerConfigTest, CommandLineWinsOverEnvironmentWhichWinsOverDefaults) {
    QProcessEnvironment env;
    env.insert("NIMBRAL_SYNC_PORT", "9000");
    env.insert("NIMBRAL_SYNC_DATABASE", "postgresql://u:p@db.example/sync");
    env.insert("NIMBRAL_SYNC_TOKEN_LIFETIME", "2h");
    env.insert("NIMBRAL_SYNC_TRUSTED_PROXIES", "127.0.0.1, ::1");
    const auto result = parseServerConfig(
        {"nimbral-sync", "--port", "9100", "--max-body-size", "300M", "--listen", "0.0.0.0"}, env);
    ASSERT_TRUE(result.config.has_value()) << result.message.toStdString();
    const ServerConfig& config = *result.config;
    EXPECT_EQ(config.port, 9100);
    EXPECT_EQ(config.listenAddress, QHostAddress("0.0.0.0"));
    EXPECT_TRUE(config.usesPostgres());
    EXPECT_EQ(config.maxBodyBytes, 300LL * 1024 * 1024);
    EXPECT_EQ(config.tokenLifetimeMicros, 7'200'000'000);
    EXPECT_EQ(config.trustedProxies.size(), 2);
    EXPECT_EQ(config.rateLimitBurst, 10);
    EXPECT_TRUE(config.logRequests);

    const auto defaults = parseServerConfig({"nimbral-sync"}, {});
    ASSERT_TRUE(defaults.config.has_value());
    EXPECT_EQ(defaults.config->listenAddress, QHostAddress(QHostAddress::LocalHost));
    EXPECT_FALSE(defaults.config->usesPostgres());
    EXPECT_GE(defaults.config->maxBodyBytes, 200LL * 1000 * 1000);
}

TEST(ServerConfigTest, ReadsTheConnectionAndChatLimits) {
    QProcessEnvironment env;
    env.insert("NIMBRAL_SYNC_HEAD_TIMEOUT", "5s");
    env.insert("NIMBRAL_SYNC_MAX_CONNECTIONS_PER_ADDRESS", "8");
    env.insert("NIMBRAL_SYNC_PONG_TIMEOUT", "1m");
    env.insert("NIMBRAL_SYNC_CHAT_PAGE_SIZE", "50");
    env.insert("NIMBRAL_SYNC_CHAT_RETENTION", "7d");
    env.insert("NIMBRAL_SYNC_WORKERS", "3");
    const auto result = parseServerConfig(
        {"nimbral-sync", "--max-connections", "50", "--max-sockets-per-session", "2",
         "--pong-timeout", "10s", "--chat-max-message-size", "256K", "--chat-messages-per-minute",
         "30", "--chat-pending-limit", "5", "--chat-quota", "8M"},
        env);
    ASSERT_TRUE(result.config.has_value()) << result.message.toStdString();
    const ServerConfig& config = *result.config;
    EXPECT_EQ(config.headTimeoutMs, 5000);
    EXPECT_EQ(config.maxConnections, 50);
    EXPECT_EQ(config.maxConnectionsPerAddress, 8);
    EXPECT_EQ(config.maxSocketsPerSession, 2);
    EXPECT_EQ(config.pongTimeoutMs, 10'000);
    EXPECT_EQ(config.maxChatMessageBytes, 256 * 1024);
    EXPECT_EQ(config.chatMessagesPerMinute, 30);
    EXPECT_EQ(config.chatPendingMessages, 5);
    EXPECT_EQ(config.chatPageSize, 50);
    EXPECT_EQ(config.chatQuotaBytes, 8LL * 1024 * 1024);
    EXPECT_EQ(config.chatRetentionMicros, 7LL * 24 * 3600 * 1'000'000);
    EXPECT_EQ(config.workerThreads, 3);

    // The defaults hold a slow client to seconds and an address to a share of the service.
    const ServerConfig defaults = *parseServerConfig({"nimbral-sync"}, {}).config;
    EXPECT_LE(defaults.headTimeoutMs, 60'000);
    EXPECT_LT(defaults.maxConnectionsPerAddress, defaults.maxConnections);
    EXPECT_GE(defaults.maxSocketsPerSession, 1);
    EXPECT_LE(defaults.pongTimeoutMs, 120'000);
    // A message of the app's longest plaintext (64 KiB, sealed, in Base64, in its envelope) fits.
    EXPECT_GE(defaults.maxChatMessageBytes, 87'503);
    EXPECT_EQ(defaults.chatQuotaBytes, 64LL * 1024 * 1024);
    EXPECT_EQ(defaults.chatRetentionMicros, 90LL * 24 * 3600 * 1'000'000);

    for (const QStringList& args : {QStringList{"nimbral-sync", "--max-connections", "0"},
                                    QStringList{"nimbral-sync", "--head-timeout", "0s"},
                                    QStringList{"nimbral-sync", "--workers", "0"},
                                    QStringList{"nimbral-sync", "--chat-max-message-size", "1G"},
                                    QStringList{"nimbral-sync", "--chat-quota", "1"},
                                    QStringList{"nimbral-sync", "--chat-retention", "0s"}}) {
        EXPECT_FALSE(parseServerConfig(args, {}).config.has_value())
            << args.join(' ').toStdString();
    }
}

TEST(ServerConfigTest, RegistrationIsOpenByDefaultOnlyWhereNoOneElseCanSignIn) {
    struct Case {
        const char* name;
        QStringList arguments;
        bool open;
    };
    const QList<Case> cases = {
        {"loopback", {}, true},
        {"IPv6 loopback", {"--listen", "::1"}, true},
        {"every address", {"--listen", "0.0.0.0"}, false},
        {"one public address", {"--listen", "192.0.2.10"}, false},
        {"loopback behind a proxy", {"--trusted-proxy", "127.0.0.1"}, false},
        {"closed on loopback", {"--registration", "closed"}, false},
        {"opened on purpose", {"--listen", "0.0.0.0", "--registration", "OPEN"}, true},
    };
    for (const Case& c : cases) {
        const auto result = parseServerConfig(QStringList{"nimbral-sync"} + c.arguments, {});
        ASSERT_TRUE(result.config.has_value()) << c.name << ": " << result.message.toStdString();
        EXPECT_EQ(result.config->registrationOpen(), c.open) << c.name;
        EXPECT_TRUE(result.command.isEmpty()) << c.name;
    }
    QProcessEnvironment env;
    env.insert("NIMBRAL_SYNC_REGISTRATION", "closed");
    EXPECT_FALSE(parseServerConfig({"nimbral-sync"}, env).config->registrationOpen());
    EXPECT_FALSE(parseServerConfig({"nimbral-sync", "--registration", "maybe"}, {}).config);

    // The administrator's commands come through with the service's options.
    const auto users = parseServerConfig(
        {"nimbral-sync", "--database", "/srv/sync.sqlite3", "users", "add", "a@example.org"}, {});
    ASSERT_TRUE(users.config.has_value());
    EXPECT_EQ(users.config->database, "/srv/sync.sqlite3");
    EXPECT_EQ(users.command, (QStringList{"users", "add", "a@example.org"}));
}

TEST(ServerConfigTest, RefusesBadValuesWithoutEchoingThem) {
    QProcessEnvironment env;
    env.insert("NIMBRAL_SYNC_PORT", "secret-port-value");
    const auto fromEnv = parseServerConfig({"nimbral-sync"}, env);
    EXPECT_FALSE(fromEnv.config.has_value());
    EXPECT_EQ(fromEnv.exitCode, 2);
    EXPECT_TRUE(fromEnv.message.contains("NIMBRAL_SYNC_PORT"));
    EXPECT_FALSE(fromEnv.message.contains("secret-port-value"));

    for (const QStringList& args :
         {QStringList{"nimbral-sync", "--listen", "not-an-address"},
          QStringList{"nimbral-sync", "--argon2-memlimit", "1K"},
          QStringList{"nimbral-sync", "--rate-limit-burst", "0"},
          QStringList{"nimbral-sync", "--unknown-option"}, QStringList{"nimbral-sync", "stray"}}) {
        const auto result = parseServerConfig(args, {});
        EXPECT_FALSE(result.config.has_value()) << args.join(' ').toStdString();
        EXPECT_EQ(result.exitCode, 2);
    }
    const auto help = parseServerConfig({"nimbral-sync", "--help"}, {});
    EXPECT_FALSE(help.config.has_value());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.message.contains("NIMBRAL_SYNC_DATABASE"));
}

// Each setting from its option and from its variable, its default, and a value it refuses.
TEST(ServerConfigTest, ReadsTheBodyAndAbuseLimits) {
    struct Case {
        const char* option;
        const char* variable;
        const char* value;
        qint64 expected;
        qint64 byDefault;
        const char* refused;
        std::function<qint64(const ServerConfig&)> read;
    };
    const std::vector<Case> cases = {
        {"--body-timeout", "NIMBRAL_SYNC_BODY_TIMEOUT", "5s", 5000, 20'000, "0s",
         [](const ServerConfig& c) { return c.bodyTimeoutMs; }},
        {"--min-body-rate", "NIMBRAL_SYNC_MIN_BODY_RATE", "1024", 1024, 8192, "0",
         [](const ServerConfig& c) { return c.minBodyBytesPerSecond; }},
        {"--wrong-password-delay", "NIMBRAL_SYNC_WRONG_PASSWORD_DELAY", "250ms", 250'000, 1'000'000,
         "0s", [](const ServerConfig& c) { return c.wrongPasswordDelayMicros; }},
        {"--wrong-password-max-delay", "NIMBRAL_SYNC_WRONG_PASSWORD_MAX_DELAY", "1h", 3'600'000'000,
         900'000'000, "soon", [](const ServerConfig& c) { return c.wrongPasswordMaxDelayMicros; }},
        {"--user-lookups-per-minute", "NIMBRAL_SYNC_USER_LOOKUPS_PER_MINUTE", "30", 30, 120, "0",
         [](const ServerConfig& c) { return c.userLookupsPerMinute; }},
        {"--contacts-per-hour", "NIMBRAL_SYNC_CONTACTS_PER_HOUR", "5", 5, 30, "-1",
         [](const ServerConfig& c) { return c.contactsPerHour; }},
    };
    const ServerConfig defaults = *parseServerConfig({"nimbral-sync"}, {}).config;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const auto fromOption = parseServerConfig({"nimbral-sync", c.option, c.value}, {});
        ASSERT_TRUE(fromOption.config.has_value()) << fromOption.message.toStdString();
        EXPECT_EQ(c.read(*fromOption.config), c.expected);
        QProcessEnvironment env;
        env.insert(c.variable, c.value);
        const auto fromVariable = parseServerConfig({"nimbral-sync"}, env);
        ASSERT_TRUE(fromVariable.config.has_value()) << fromVariable.message.toStdString();
        EXPECT_EQ(c.read(*fromVariable.config), c.expected);
        EXPECT_EQ(c.read(defaults), c.byDefault);
        const auto refused = parseServerConfig({"nimbral-sync", c.option, c.refused}, {});
        EXPECT_FALSE(refused.config.has_value());
        EXPECT_EQ(refused.exitCode, 2);
    }
    // Lookups allow at least one per chat message sent, each of which looks up its recipient.
    EXPECT_GE(defaults.userLookupsPerMinute, defaults.chatMessagesPerMinute);
}

TEST(ServerConfigTest, UsersCommandsReadTheSettingsFileAndNeedTheDatabaseNamed) {
    QTemporaryDir dir;
    const QString named = dir.filePath("named.env");
    const QString bare = dir.filePath("bare.env");
    for (const auto& [path, text] :
         {std::pair{named, QByteArray("NIMBRAL_SYNC_DATABASE=\"/srv/file.sqlite3\"\n"
                                      "# NIMBRAL_SYNC_PORT=1\nNIMBRAL_SYNC_PORT = 9000\n")},
          std::pair{bare, QByteArray("NIMBRAL_SYNC_PORT=9000\n")}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    const auto parse = [](const QStringList& arguments, const QProcessEnvironment& env) {
        return parseServerConfig(QStringList{"nimbral-sync"} + arguments, env);
    };
    QProcessEnvironment withFile;
    withFile.insert("NIMBRAL_SYNC_ENV_FILE", named);

    const auto fromFile = parse({"users", "list"}, withFile);
    ASSERT_TRUE(fromFile.config.has_value()) << fromFile.message.toStdString();
    EXPECT_EQ(fromFile.config->database, "/srv/file.sqlite3");
    EXPECT_EQ(fromFile.config->port, 9000);
    // The environment wins over the file, and the command line over both.
    QProcessEnvironment both = withFile;
    both.insert("NIMBRAL_SYNC_DATABASE", "/srv/env.sqlite3");
    EXPECT_EQ(parse({"users", "list"}, both).config->database, "/srv/env.sqlite3");
    EXPECT_EQ(parse({"--database", "/srv/arg.sqlite3", "users", "list"}, both).config->database,
              "/srv/arg.sqlite3");
    // The service reads a file it is given too.
    EXPECT_EQ(parse({"--env-file", named}, {}).config->database, "/srv/file.sqlite3");

    // Without a database named anywhere the commands refuse to run, while the service does not
    // need one named.
    QProcessEnvironment withBare;
    withBare.insert("NIMBRAL_SYNC_ENV_FILE", bare);
    for (const QStringList& command :
         {QStringList{"users", "list"}, QStringList{"users", "add", "a@example.org"}}) {
        const auto refused = parse(command, withBare);
        EXPECT_FALSE(refused.config.has_value());
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_TRUE(refused.message.contains("--database"));
    }
    EXPECT_TRUE(parse({}, withBare).config.has_value());
    const auto missing = parse({"--env-file", dir.filePath("missing.env"), "users", "list"}, {});
    EXPECT_FALSE(missing.config.has_value());
    EXPECT_EQ(missing.exitCode, 1);
}

}  // namespace
}  // namespace nimbral::server
