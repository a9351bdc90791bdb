// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What one account or one network can do against others: guessing a sync password from many
// addresses, spreading attempts over an IPv6 network, and looking up who has an account.

#include "SyncTestServer.h"

#include <QSemaphore>

#include <map>
#include <memory>

namespace nimbral::server::test {
namespace {

using nlohmann::json;

class AbuseLimitsTest : public ServerTest {
protected:
    // Behind a trusted proxy on loopback, so that each request names its client's address.
    ServerConfig proxiedConfig() const {
        ServerConfig config = baseConfig();
        config.rateLimitBurst = 10;
        config.rateLimitIntervalMicros = 3600LL * 1'000'000;
        config.trustedProxies = {QHostAddress(QHostAddress::LocalHost)};
        return config;
    }
    Reply connectFrom(const std::string& email, const std::string& password,
                      const QByteArray& address) {
        return http().post("/auth/connect", connectBody(email, password), {},
                           Headers{{"x-forwarded-for", address}});
    }
};

// 20 addresses with 9 guesses each stay below every limit per address: the account itself slows
// them down, while its owner keeps her devices and signs in where she did before.
TEST_P(AbuseLimitsTest, WrongPasswordsFromManyAddressesSlowTheAccountButDoNotLockItsOwnerOut) {
    start(proxiedConfig());
    const Reply owner = connectFrom("ann@example.org", "ann-pass", "203.0.113.200");
    ASSERT_EQ(owner.status, 200);
    const std::string token = owner.json["token"];

    int wrong = 0;
    int limited = 0;
    for (int address = 1; address <= 20; ++address) {
        for (int guess = 0; guess < 9; ++guess) {
            const Reply reply = connectFrom("ann@example.org", "guess-" + std::to_string(guess),
                                            "198.51.100." + QByteArray::number(address));
            if (reply.status == 401) {
                ++wrong;
            } else {
                EXPECT_EQ(reply.status, 429) << reply.raw.toStdString();
                EXPECT_EQ(reply.error(), "RATE_LIMITED");
                EXPECT_FALSE(reply.retryAfter.isEmpty());
                ++limited;
            }
        }
    }
    EXPECT_EQ(wrong, 20) << "twice an address's burst, then the account's delay";
    EXPECT_EQ(limited, 160);

    // The owner's device keeps its session, and her own address is not held back.
    EXPECT_EQ(http().get("/devices", token).status, 200);
    EXPECT_EQ(http().post("/auth/refresh", json::object(), token).status, 200);
    EXPECT_EQ(connectFrom("ann@example.org", "ann-pass", "203.0.113.200").status, 200);

    // From a new place she waits, but only for the delay: it is no lock.
    const Reply delayed = connectFrom("ann@example.org", "ann-pass", "192.0.2.50");
    ASSERT_EQ(delayed.status, 429);
    const qint64 seconds = delayed.retryAfter.toLongLong();
    ASSERT_GT(seconds, 0);
    _clock.advance(seconds * 1'000'000);
    EXPECT_EQ(connectFrom("ann@example.org", "ann-pass", "192.0.2.50").status, 200);
    // Her sign-in gave the guessers no fresh allowance.
    EXPECT_EQ(connectFrom("ann@example.org", "guess-x", "198.51.100.99").status, 429);
    // Other accounts are untouched.
    EXPECT_EQ(connectFrom("bob@example.org", "bob-pass", "198.51.100.21").status, 200);
}

// Sign-ins sent together are all counted before any of their hashes is checked: had only wrong
// passwords been counted once known, every sign-in that arrived meanwhile would have been checked.
TEST_P(AbuseLimitsTest, SignInsSentTogetherAreCountedBeforeTheirPasswordsAreChecked) {
    auto permits = std::make_shared<QSemaphore>();
    ServerConfig config = baseConfig();
    config.rateLimitBurst = 10;
    config.rateLimitIntervalMicros = 3600LL * 1'000'000;
    config.beforeEachJob = [permits] { permits->tryAcquire(1, 60'000); };
    // Whatever happens, the held hashes end before the service does.
    const std::shared_ptr<void> releaseAll(nullptr, [permits](void*) { permits->release(1000); });
    const quint16 port = start(config);
    permits->release(1);
    connect("ann@example.org", "ann-pass");

    const json body = connectBody("ann@example.org", "guess-pass");
    const QByteArray content = QByteArray::fromStdString(body.dump());
    const QByteArray request =
        "POST /auth/connect HTTP/1.1\r\nHost: x\r\nContent-Type: "
        "application/json\r\nContent-Length: " +
        QByteArray::number(content.size()) + "\r\n\r\n" + content;
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (int i = 0; i < 30; ++i) {
        // Each from an address of its own, so that only the account's count applies.
        connections.push_back(std::make_unique<RawConnection>(
            port, QHostAddress(QStringLiteral("127.0.0.%1").arg(10 + i))));
        ASSERT_TRUE(connections.back()->isConnected());
        connections.back()->send(request);
    }
    // With no hash checked yet, those beyond twice the burst are already refused.
    const auto answered = [&connections] {
        int count = 0;
        for (const auto& connection : connections) {
            count += connection->socket().bytesAvailable() > 0 ? 1 : 0;
        }
        return count;
    };
    ASSERT_TRUE(waitUntil([&] { return answered() >= 10; }));
    EXPECT_EQ(answered(), 10);
    permits->release(100);
    std::map<int, int> statuses;
    for (const auto& connection : connections) {
        ++statuses[statusOf(connection->readAnswer())];
    }
    EXPECT_EQ(statuses, (std::map<int, int>{{401, 20}, {429, 10}}));
}

// A /56 is often one customer's, who could spread sign-ins over its 256 /64 networks.
TEST_P(AbuseLimitsTest, SignInsCountPerIPv6Slash56AsWellAsSlash64) {
    start(proxiedConfig());
    for (int network = 0; network < 20; ++network) {
        const QByteArray address =
            "2001:db8:0:ab" + QByteArray::number(network, 16).rightJustified(2, '0') + "::1";
        const std::string email = "user" + std::to_string(network) + "@example.org";
        EXPECT_EQ(connectFrom(email, "pass-" + email, address).status, network < 10 ? 200 : 429)
            << address.toStdString();
    }
    // The next /56 is another customer's.
    EXPECT_EQ(connectFrom("other@example.org", "other-pass", "2001:db8:0:ac00::1").status, 200);
}

TEST_P(AbuseLimitsTest, LookupsAndContactsAreLimitedPerAccount) {
    ServerConfig config = baseConfig();
    config.userLookupsPerMinute = 5;
    config.contactsPerHour = 3;
    start(config);
    const Account ann = connect("ann@example.org");
    const Account bob = connect("bob@example.org");
    connect("carl@example.org");

    const auto lookup = [this](const Account& who, int i) {
        return http().get("/chat/users?email=someone" + QString::number(i) + "%40example.org",
                          who.token);
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(lookup(ann, i).status, 200) << i;
    }
    const Reply limited = lookup(ann, 5);
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.error(), "RATE_LIMITED");
    EXPECT_EQ(lookup(bob, 0).status, 200) << "another account has its own";
    // Then one more each twelfth of the minute.
    _clock.advance(12LL * 1'000'000);
    EXPECT_EQ(lookup(ann, 6).status, 200);
    EXPECT_EQ(lookup(ann, 7).status, 429);

    const auto add = [this, &ann](const std::string& email) {
        return http().post("/chat/contacts", {{"email", email}, {"displayName", "X"}}, ann.token);
    };
    // An unknown address counts like any other.
    EXPECT_EQ(add("bob@example.org").status, 201);
    EXPECT_EQ(add("nobody@example.org").status, 404);
    EXPECT_EQ(add("carl@example.org").status, 201);
    EXPECT_EQ(add("bob@example.org").status, 429);
    EXPECT_EQ(
        http()
            .post("/chat/contacts", {{"email", "ann@example.org"}, {"displayName", "A"}}, bob.token)
            .status,
        201);
}

TEST_P(AbuseLimitsTest, LookupsAnswerAnUnknownAddressAndANonContactAlike) {
    start();
    const Account ann = connect("ann@example.org");
    const Account bob = connect("bob@example.org");
    const Account carl = connect("carl@example.org");
    ASSERT_EQ(http().post("/chat/identity", {{"publicKey", sampleChatKey(7)}}, bob.token).status,
              200);
    const auto find = [this](const Account& who, const char* email) {
        return http().get(QStringLiteral("/chat/users?email=") + QString::fromLatin1(email),
                          who.token);
    };

    const Reply nobody = find(ann, "nobody%40example.org");
    ASSERT_EQ(nobody.status, 200);
    EXPECT_EQ(nobody.raw, QByteArray(R"({"user":null})"));
    const Reply stranger = find(ann, "bob%40example.org");
    EXPECT_EQ(stranger.status, nobody.status);
    EXPECT_EQ(stranger.raw, nobody.raw);

    ASSERT_EQ(http()
                  .post("/chat/contacts", {{"email", "bob@example.org"}, {"displayName", "Bob"}},
                        ann.token)
                  .status,
              201);
    // Both sides of the contact find each other, whoever added it; a third user still does not.
    EXPECT_EQ(find(ann, "bob%40example.org").json["user"]["publicKey"], sampleChatKey(7));
    EXPECT_EQ(find(bob, "ann%40example.org").json["user"]["email"], "ann@example.org");
    EXPECT_EQ(find(carl, "bob%40example.org").raw, nobody.raw);
    EXPECT_EQ(find(carl, "carl%40example.org").json["user"]["email"], "carl@example.org");
}

NIMBRAL_FOR_EACH_BACKEND(AbuseLimitsTest);

}  // namespace
}  // namespace nimbral::server::test
