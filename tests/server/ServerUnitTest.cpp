// Pieces of the sync service that need no server: request framing, rate limiting, options and
// formats.

#include "server/Clock.h"
#include "server/HttpFraming.h"
#include "server/JsonBody.h"
#include "server/RateLimiter.h"
#include "server/ServerConfig.h"
#include "server/SyncHttpServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace nimbral::server {
namespace {

using Verdict = HttpFraming::Verdict;

TEST(HttpFramingTest, JudgesEachHeadByItsDeclaredFraming) {
    struct Case {
        const char* name;
        QByteArray request;
        Verdict verdict;
    };
    const QList<Case> cases = {
        {"small body", "POST /a HTTP/1.1\r\nContent-Length: 100\r\n\r\n", Verdict::more},
        {"body at the limit", "POST /a HTTP/1.1\r\ncontent-length: 1000\r\n\r\n", Verdict::more},
        {"body over the limit", "POST /a HTTP/1.1\r\nContent-Length: 1001\r\n\r\n",
         Verdict::bodyTooLarge},
        {"absurd length", "POST /a HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
         Verdict::malformed},
        {"signed length", "POST /a HTTP/1.1\r\nContent-Length: +5\r\n\r\n", Verdict::malformed},
        {"two lengths that differ",
         "POST /a HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", Verdict::malformed},
        {"chunked body", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
         Verdict::lengthRequired},
        {"expects continue",
         "POST /a HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 9\r\n\r\n",
         Verdict::continueBody},
        {"websocket upgrade",
         "GET /chat/ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
         Verdict::upgrade},
        {"other protocol upgrade with a large body",
         "POST /a HTTP/1.1\r\nUpgrade: h2c\r\nContent-Length: 5000\r\n\r\n", Verdict::bodyTooLarge},
        {"websocket upgrade with a body",
         "GET /chat/ws HTTP/1.1\r\nUpgrade: websocket\r\nContent-Length: 5\r\n\r\n",
         Verdict::malformed},
        {"header without colon", "GET / HTTP/1.1\r\nbroken\r\n\r\n", Verdict::malformed},
        {"head too large", "GET / HTTP/1.1\r\nX-Long: " + QByteArray(300, 'x') + "\r\n\r\n",
         Verdict::headTooLarge},
    };
    for (const Case& c : cases) {
        HttpFraming framing(1000, 256);
        EXPECT_EQ(framing.feed(c.request.constData(), c.request.size()), c.verdict) << c.name;
    }
}

TEST(HttpFramingTest, FollowsRequestsAcrossChunksAndKeepAlive) {
    // Two requests on one connection, delivered one byte at a time: the second one's oversized
    // length must still be noticed after the first one's body.
    const QByteArray stream =
        "\r\nPOST /a HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789"
        "PUT /b HTTP/1.1\r\nContent-Length: 5000\r\n\r\n";
    HttpFraming framing(1000, 4096);
    Verdict last = Verdict::more;
    qsizetype fedUntil = 0;
    for (qsizetype i = 0; i < stream.size() && last == Verdict::more; ++i) {
        last = framing.feed(stream.constData() + i, 1);
        fedUntil = i;
    }
    EXPECT_EQ(last, Verdict::bodyTooLarge);
    EXPECT_EQ(fedUntil, stream.size() - 1);
    EXPECT_EQ(framing.lastMethod(), QByteArray("PUT"));

    // A body that happens to contain a blank line is not mistaken for a head.
    HttpFraming other(1000, 4096);
    const QByteArray tricky =
        "POST /a HTTP/1.1\r\nContent-Length: 40\r\n\r\n\r\n\r\nContent-Length: "
        "99999\r\n\r\n12345678901"
        "GET /b HTTP/1.1\r\n\r\n";
    EXPECT_EQ(other.feed(tricky.constData(), tricky.size()), Verdict::more);
}

TEST(RateLimiterTest, AllowsABurstThenOnePerIntervalPerKey) {
    qint64 now = 1'000'000'000;
    RateLimiter limiter(3, 60'000'000, [&now] { return now; });
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(limiter.acquire({"address", "alice"}), 0) << i;
    }
    EXPECT_EQ(limiter.acquire({"address", "alice"}), 60);
    // A refused attempt takes nothing: another account from a fresh address is untouched,
    // while any request that shares an exhausted key is refused.
    EXPECT_GT(limiter.acquire({"other-address", "alice"}), 0);
    EXPECT_GT(limiter.acquire({"address", "bob"}), 0);
    EXPECT_EQ(limiter.acquire({"other-address", "bob"}), 0);

    now += 30'000'000;
    EXPECT_EQ(limiter.acquire({"address", "alice"}), 30);
    now += 30'000'000;
    EXPECT_EQ(limiter.acquire({"address", "alice"}), 0);
    EXPECT_GT(limiter.acquire({"address", "alice"}), 0);

    // After a long quiet time the whole burst is back.
    now += 3600LL * 1'000'000;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(limiter.acquire({"address", "alice"}), 0) << i;
    }
}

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

TEST(FormatTest, WritesAnyTextAsAJsonStringThatReadsBack) {
    std::string text = "plain \"quoted\" back\\slash / \u00e4\u00f6 \xF0\x9F\x90\xB4 end";
    for (int c = 0; c < 0x20; ++c) {
        text.push_back(static_cast<char>(c));
    }
    text += "\x7f";
    QByteArray out = "[";
    appendJsonString(out, QByteArray::fromStdString(text));
    out += "]";
    const auto parsed = nlohmann::json::parse(out.constBegin(), out.constEnd(), nullptr, false);
    ASSERT_TRUE(parsed.is_array()) << out.toStdString();
    EXPECT_EQ(parsed[0].get<std::string>(), text);

    QByteArray empty;
    appendJsonString(empty, {});
    EXPECT_EQ(empty, QByteArray("\"\""));
}

TEST(FormatTest, QueryValuesAreFormDecodedAndInstantsAreUtc) {
    const QUrl url("http://h/chat/users?x=1&email=a%2Bb%40example.org&name=Ann+Lee&empty=");
    EXPECT_EQ(formQueryValue(url, "email"), "a+b@example.org");
    EXPECT_EQ(formQueryValue(url, "name"), "Ann Lee");
    EXPECT_EQ(formQueryValue(url, "empty"), "");
    EXPECT_EQ(formQueryValue(url, "missing"), "");

    EXPECT_EQ(isoUtc(1'741'944'413'589'000), "2025-03-14T09:26:53.589Z");
    EXPECT_EQ(isoUtc(1'741'944'413'589'793), "2025-03-14T09:26:53.589793Z");
    EXPECT_EQ(isoUtc(0), "1970-01-01T00:00:00.000Z");
}

}  // namespace
}  // namespace nimbral::server
