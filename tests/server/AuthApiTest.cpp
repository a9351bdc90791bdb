// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Accounts, devices and sessions: /auth/*, /devices*, and what ending a session does to its
// chat socket.

#include "SyncTestServer.h"

#include <QDateTime>

namespace nimbral::server::test {
namespace {

using nlohmann::json;

class AuthApiTest : public ServerTest {};

std::vector<std::string> keysOf(const json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) {
        keys.push_back(it.key());
    }
    return keys;
}

// Seconds from `nowMicros` (the service's clock) to an ISO-8601 UTC time of an answer.
qint64 secondsFrom(qint64 nowMicros, const std::string& iso) {
    const QDateTime when = QDateTime::fromString(QString::fromStdString(iso), Qt::ISODateWithMs);
    EXPECT_TRUE(when.isValid()) << iso;
    EXPECT_EQ(when.timeSpec(), Qt::UTC) << iso;
    return QDateTime::fromMSecsSinceEpoch(nowMicros / 1000, Qt::UTC).secsTo(when);
}

TEST_P(AuthApiTest, ConnectCreatesTheAccountThenRequiresItsPassword) {
    ServerConfig config = baseConfig();
    config.tokenLifetimeMicros = 7200LL * 1'000'000;
    start(config);

    const Reply first = http().post("/auth/connect", connectBody("Ann@Example.org", "pass-one"));
    ASSERT_EQ(first.status, 200) << first.raw.toStdString();
    EXPECT_EQ(keysOf(first.json),
              (std::vector<std::string>{"deviceId", "expiresAt", "token", "userId"}));
    EXPECT_TRUE(first.raw.startsWith("{\"userId\":"));  // members in the client's order
    for (const char* key : {"userId", "deviceId", "token", "expiresAt"}) {
        ASSERT_TRUE(first.json[key].is_string()) << key;
    }
    EXPECT_GE(first.json["token"].get<std::string>().size(), 43u);  // 256 bits
    EXPECT_EQ(secondsFrom(_clock.now(), first.json["expiresAt"]), 7200);
    EXPECT_EQ(first.json["expiresAt"], isoUtc(_clock.now() + 7200LL * 1'000'000));

    // The same address in another case is the same account, with a new device and token.
    const Reply again = http().post("/auth/connect", connectBody(" ann@example.ORG ", "pass-one"));
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(again.json["userId"], first.json["userId"]);
    EXPECT_NE(again.json["deviceId"], first.json["deviceId"]);
    EXPECT_NE(again.json["token"], first.json["token"]);

    const Reply wrong = http().post("/auth/connect", connectBody("ann@example.org", "pass-two"));
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(wrong.error(), "INVALID_CREDENTIALS");
    EXPECT_TRUE(wrong.json["message"].is_string());
    EXPECT_FALSE(wrong.json.contains("userId"));
}

TEST_P(AuthApiTest, RefusesMalformedRequestsWithACodeAndAMessage) {
    start();
    connect("known@example.org", "pass-known");
    struct Case {
        const char* name;
        QByteArray method;
        QString path;
        QByteArray body;
        int status;
        std::string code;
    };
    const QByteArray goodTail = R"("deviceName":"PC","publicKey":"k","encryptedVaultKey":"v")";
    const QList<Case> cases = {
        {"body is not JSON", "POST", "/auth/connect", "{email:", 400, "INVALID_REQUEST"},
        {"body is an array", "POST", "/auth/connect", "[]", 400, "INVALID_REQUEST"},
        {"no body", "POST", "/auth/connect", "", 400, "INVALID_REQUEST"},
        {"e-mail missing", "POST", "/auth/connect",
         R"({"authPassword":"pass-new1",)" + goodTail + "}", 400, "INVALID_REQUEST"},
        {"e-mail is a number", "POST", "/auth/connect",
         R"({"email":5,"authPassword":"pass-new1",)" + goodTail + "}", 400, "INVALID_REQUEST"},
        {"e-mail empty", "POST", "/auth/connect",
         R"({"email":"  ","authPassword":"pass-new1",)" + goodTail + "}", 400, "INVALID_EMAIL"},
        {"e-mail without @", "POST", "/auth/connect",
         R"({"email":"nobody","authPassword":"pass-new1",)" + goodTail + "}", 400, "INVALID_EMAIL"},
        {"new account, short password", "POST", "/auth/connect",
         R"({"email":"new@example.org","authPassword":"12345",)" + goodTail + "}", 400,
         "PASSWORD_TOO_SHORT"},
        {"known account, empty password", "POST", "/auth/connect",
         R"({"email":"known@example.org","authPassword":"",)" + goodTail + "}", 401,
         "INVALID_CREDENTIALS"},
        {"device name missing", "POST", "/auth/connect",
         R"({"email":"new@example.org","authPassword":"pass-new1","publicKey":"k",)"
         R"("encryptedVaultKey":"v"})",
         400, "INVALID_REQUEST"},
        {"NUL inside text", "POST", "/auth/connect",
         R"({"email":"new@example.org","authPassword":"pass\u0000new1",)" + goodTail + "}", 400,
         "INVALID_REQUEST"},
        {"unknown path", "GET", "/vault/everything", "", 404, "NOT_FOUND"},
        {"wrong method", "GET", "/auth/connect", "", 405, "METHOD_NOT_ALLOWED"},
        {"socket path without upgrade", "GET", "/chat/ws", "", 426, "UPGRADE_REQUIRED"},
    };
    for (const Case& c : cases) {
        const Reply reply = http().send(c.method, c.path, c.body);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.raw.toStdString();
        EXPECT_EQ(reply.error(), c.code) << c.name;
        EXPECT_TRUE(reply.json.is_object() && reply.json["message"].is_string()) << c.name;
    }
    // None of the refused connects created an account.
    EXPECT_EQ(http().post("/auth/connect", connectBody("new@example.org", "other-pass")).status,
              200);
}

TEST_P(AuthApiTest, EveryAuthenticatedEndpointRefusesMissingOrWrongTokens) {
    const quint16 port = start();
    const Account ann = connect("ann@example.org");
    struct Endpoint {
        QByteArray method;
        QString path;
    };
    const QList<Endpoint> endpoints = {
        {"POST", "/auth/refresh"},
        {"POST", "/auth/logout"},
        {"POST", "/auth/sync-password"},
        {"GET", "/devices"},
        {"POST", "/devices/revoke-others"},
        {"GET", "/vault/latest"},
        {"GET", "/vault/latest-version"},
        {"POST", "/vault/versions"},
        {"GET", "/chat/users?email=ann%40example.org"},
        {"POST", "/chat/identity"},
        {"POST", "/chat/contacts"},
        {"GET", "/chat/messages?contactId=x"},
        {"POST", "/chat/messages"},
    };
    const QList<Headers> badAuthorizations = {
        {},
        {{"authorization", "Bearer "}},
        {{"authorization", "Bearer not-a-token"}},
        {{"authorization", QByteArray("Basic ") + ann.token.c_str()}},
        {{"authorization", QByteArray("Bearer ") + ann.token.c_str() + "x"}},
    };
    for (const Endpoint& endpoint : endpoints) {
        for (const Headers& headers : badAuthorizations) {
            const Reply reply = http().send(endpoint.method, endpoint.path, "{}", {}, headers);
            EXPECT_EQ(reply.status, 401) << endpoint.path.toStdString();
            EXPECT_EQ(reply.error(), "UNAUTHORIZED") << endpoint.path.toStdString();
        }
    }
    // The scheme is case-insensitive; the token is not.
    EXPECT_EQ(
        http()
            .get("/devices", {}, {{"authorization", QByteArray("bearer ") + ann.token.c_str()}})
            .status,
        200);

    ChatSocket refused;
    ASSERT_TRUE(refused.open(port, ann.token + "x"));
    EXPECT_TRUE(refused.waitForClose());
    EXPECT_EQ(refused.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    ChatSocket elsewhere;
    ASSERT_TRUE(elsewhere.open(port, ann.token, "/chat/other"));
    EXPECT_TRUE(elsewhere.waitForClose());
}

TEST_P(AuthApiTest, RefreshGivesANewTokenAndEndsTheOldOneAndItsSocket) {
    const quint16 port = start();
    const Account ann = connect("ann@example.org");
    ChatSocket socket;
    ASSERT_TRUE(socket.open(port, ann.token));

    const Reply refreshed = http().post("/auth/refresh", json::object(), ann.token);
    ASSERT_EQ(refreshed.status, 200) << refreshed.raw.toStdString();
    EXPECT_EQ(refreshed.json["userId"], ann.userId);
    EXPECT_EQ(refreshed.json["deviceId"], ann.deviceId);
    const std::string token = refreshed.json["token"];
    EXPECT_NE(token, ann.token);

    EXPECT_TRUE(socket.waitForClose());
    EXPECT_EQ(http().get("/devices", ann.token).status, 401);
    EXPECT_EQ(http().post("/auth/refresh", json::object(), ann.token).status, 401);
    EXPECT_EQ(http().get("/devices", token).status, 200);
    ChatSocket fresh;
    ASSERT_TRUE(fresh.open(port, token));
    EXPECT_EQ(server().hub().openSocketCount(), 1);
}

TEST_P(AuthApiTest, ChangingTheSyncPasswordKeepsTheCallerAndEndsEveryOtherDevice) {
    const quint16 port = start();
    const Account desk = connect("ann@example.org", "old-pass", "Desk");
    const Account laptop = connect("ann@example.org", "old-pass", "Laptop");
    ChatSocket deskSocket;
    ChatSocket laptopSocket;
    ASSERT_TRUE(deskSocket.open(port, desk.token));
    ASSERT_TRUE(laptopSocket.open(port, laptop.token));

    const Reply tooShort =
        http().post("/auth/sync-password", {{"authPassword", "12345"}}, desk.token);
    EXPECT_EQ(tooShort.status, 400);
    EXPECT_EQ(tooShort.error(), "PASSWORD_TOO_SHORT");
    EXPECT_EQ(http().get("/devices", laptop.token).status, 200);

    const Reply changed =
        http().post("/auth/sync-password", {{"authPassword", " new pass "}}, desk.token);
    ASSERT_EQ(changed.status, 200) << changed.raw.toStdString();
    EXPECT_TRUE(changed.json.is_object());

    EXPECT_TRUE(laptopSocket.waitForClose());
    EXPECT_EQ(http().get("/devices", laptop.token).status, 401);
    EXPECT_EQ(http().get("/devices", desk.token).status, 200);
    EXPECT_TRUE(deskSocket.isOpen());
    EXPECT_EQ(server().hub().openSocketCount(), 1);

    EXPECT_EQ(http().post("/auth/connect", connectBody("ann@example.org", "old-pass")).status, 401);
    // The password is taken exactly as typed, spaces included.
    EXPECT_EQ(http().post("/auth/connect", connectBody("ann@example.org", "new pass")).status, 401);
    EXPECT_EQ(http().post("/auth/connect", connectBody("ann@example.org", " new pass ")).status,
              200);
}

TEST_P(AuthApiTest, DevicesListEveryDeviceAndRevokeOthersEndsAllButTheCaller) {
    const quint16 port = start();
    const Account desk = connect("ann@example.org", "the-pass", "Desk");
    const Account laptop = connect("ann@example.org", "the-pass", "Laptop");
    const Account phone = connect("ann@example.org", "the-pass", "Phone");
    ChatSocket laptopSocket;
    ASSERT_TRUE(laptopSocket.open(port, laptop.token));

    const Reply before = http().get("/devices", laptop.token);
    ASSERT_EQ(before.status, 200);
    ASSERT_EQ(before.json["devices"].size(), 3u);
    for (const json& device : before.json["devices"]) {
        EXPECT_EQ(keysOf(device), (std::vector<std::string>{"createdAt", "current", "id",
                                                            "lastSeenAt", "name", "revokedAt"}));
        EXPECT_EQ(device["current"], device["id"] == laptop.deviceId);
        EXPECT_TRUE(device["revokedAt"].is_null());
        EXPECT_TRUE(device["lastSeenAt"].is_string());
        EXPECT_TRUE(device["createdAt"].is_string());
    }

    // A wrong password is refused without ending the caller's own session.
    const Reply wrong =
        http().post("/devices/revoke-others", {{"authPassword", "nope-nope"}}, desk.token);
    EXPECT_EQ(wrong.status, 403);
    EXPECT_EQ(wrong.error(), "INVALID_CREDENTIALS");
    EXPECT_EQ(http().get("/devices", laptop.token).status, 200);

    const Reply revoked =
        http().post("/devices/revoke-others", {{"authPassword", "the-pass"}}, desk.token);
    ASSERT_EQ(revoked.status, 200) << revoked.raw.toStdString();
    EXPECT_EQ(revoked.json["revokedCount"], 2);
    EXPECT_TRUE(laptopSocket.waitForClose());
    EXPECT_EQ(http().get("/devices", laptop.token).status, 401);
    EXPECT_EQ(http().get("/devices", phone.token).status, 401);

    const Reply after = http().get("/devices", desk.token);
    ASSERT_EQ(after.status, 200);
    for (const json& device : after.json["devices"]) {
        const bool isDesk = device["id"] == desk.deviceId;
        EXPECT_EQ(device["current"], isDesk);
        EXPECT_EQ(device["revokedAt"].is_null(), isDesk) << device.dump();
    }
    EXPECT_EQ(http()
                  .post("/devices/revoke-others", {{"authPassword", "the-pass"}}, desk.token)
                  .json["revokedCount"],
              0);
    // The account itself goes on: connecting again adds a fresh device.
    const Account again = connect("ann@example.org", "the-pass", "Laptop");
    EXPECT_EQ(http().get("/devices", again.token).json["devices"].size(), 4u);
}

// A tool that signs in for one download and signs out again leaves nothing behind: its device
// goes with its session, and the account, its other devices and its vault stay.
TEST_P(AuthApiTest, LogoutRemovesTheCallersDeviceAndNothingElse) {
    const quint16 port = start();
    const Account desk = connect("ann@example.org", "the-pass", "Desk");
    ChatSocket deskSocket;
    ASSERT_TRUE(deskSocket.open(port, desk.token));

    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        const Account tool = connect("ann@example.org", "the-pass", "nimbral-vault");
        ChatSocket toolSocket;
        ASSERT_TRUE(toolSocket.open(port, tool.token));
        // A refreshed session is the one that signs out; the token before it is already gone.
        const Reply refreshed = http().post("/auth/refresh", json::object(), tool.token);
        ASSERT_EQ(refreshed.status, 200);
        const std::string token = refreshed.json["token"];
        // What a device uploaded stays after it has gone.
        if (run == 0) {
            Account uploader = tool;
            uploader.token = token;
            ASSERT_EQ(upload(uploader, 0, sampleBlob("from the tool")).status, 201);
        }

        const Reply out = http().post("/auth/logout", json::object(), token);
        ASSERT_EQ(out.status, 200) << out.raw.toStdString();
        EXPECT_EQ(out.json, json::object());
        EXPECT_TRUE(toolSocket.waitForClose());
        for (const std::string& ended : {tool.token, token}) {
            EXPECT_EQ(http().get("/devices", ended).status, 401);
            const Reply again = http().post("/auth/logout", json::object(), ended);
            EXPECT_EQ(again.status, 401);
            EXPECT_EQ(again.error(), "UNAUTHORIZED");
        }
    }

    const Reply devices = http().get("/devices", desk.token);
    ASSERT_EQ(devices.status, 200);
    ASSERT_EQ(devices.json["devices"].size(), 1u) << devices.raw.toStdString();
    EXPECT_EQ(devices.json["devices"][0]["id"], desk.deviceId);
    EXPECT_EQ(_database->values("SELECT id FROM sessions").size(), 1);
    EXPECT_EQ(_database->values("SELECT id FROM devices").size(), 1);
    EXPECT_TRUE(deskSocket.isOpen());
    EXPECT_EQ(server().hub().openSocketCount(), 1);
    const Reply latest = http().get("/vault/latest", desk.token);
    ASSERT_EQ(latest.status, 200);
    EXPECT_EQ(latest.json["vault"]["version"], 1);

    // The last device signing out leaves the account, which its password opens again.
    EXPECT_EQ(http().post("/auth/logout", json::object(), desk.token).status, 200);
    EXPECT_TRUE(deskSocket.waitForClose());
    EXPECT_EQ(_database->values("SELECT id FROM devices").size(), 0);
    const Account back = connect("ann@example.org", "the-pass", "Desk");
    EXPECT_EQ(back.userId, desk.userId);
    EXPECT_EQ(http().get("/vault/latest", back.token).json["vault"]["version"], 1);
}

TEST_P(AuthApiTest, AnExpiredTokenGets401AndItsSocketCloses) {
    ServerConfig config = baseConfig();
    config.tokenLifetimeMicros = 3600LL * 1'000'000;
    const quint16 port = start(config);
    const Account ann = connect("ann@example.org");
    ChatSocket socket;
    ASSERT_TRUE(socket.open(port, ann.token));
    EXPECT_EQ(http().get("/vault/latest", ann.token).status, 200);

    _clock.advance(3601LL * 1'000'000);
    EXPECT_TRUE(socket.waitForClose());
    const Reply expired = http().get("/vault/latest", ann.token);
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.error(), "UNAUTHORIZED");
    EXPECT_EQ(http().post("/auth/refresh", json::object(), ann.token).status, 401);
    ChatSocket late;
    ASSERT_TRUE(late.open(port, ann.token));
    EXPECT_TRUE(late.waitForClose());
}

// The clock stands still, so the expiry can be met to the microsecond: a token works until
// the microsecond before its expiry time and not at it, for requests and chat sockets alike.
TEST_P(AuthApiTest, ATokenEndsExactlyAtItsExpiryTime) {
    ServerConfig config = baseConfig();
    config.tokenLifetimeMicros = 3600LL * 1'000'000;
    const quint16 port = start(config);
    const Account ann = connect("ann@example.org");
    ChatSocket opened;
    ASSERT_TRUE(opened.open(port, ann.token));

    _clock.advance(config.tokenLifetimeMicros - 1);
    EXPECT_EQ(http().get("/devices", ann.token).status, 200);
    ChatSocket lastMoment;
    ASSERT_TRUE(lastMoment.open(port, ann.token));
    // Both sockets are still served: a closed one would never get the notice.
    server().hub().notifyChatMessage(ann.userId);
    EXPECT_TRUE(opened.waitForMessages(1));
    EXPECT_TRUE(lastMoment.waitForMessages(1));

    _clock.advance(1);
    EXPECT_EQ(http().get("/devices", ann.token).status, 401);
    EXPECT_EQ(http().post("/auth/refresh", json::object(), ann.token).status, 401);
    EXPECT_TRUE(opened.waitForClose());
    EXPECT_TRUE(lastMoment.waitForClose());
    ChatSocket late;
    ASSERT_TRUE(late.open(port, ann.token));
    EXPECT_TRUE(late.waitForClose());
}

// Renewals end at a fixed time after the sign-in, to the microsecond.
TEST_P(AuthApiTest, ARenewedSessionEndsExactlyAtItsLongestAge) {
    ServerConfig config = baseConfig();
    config.tokenLifetimeMicros = 3600LL * 1'000'000;
    config.sessionMaxAgeMicros = 2 * 3600LL * 1'000'000;
    start(config);
    const Account ann = connect("ann@example.org");

    constexpr qint64 minute = 60LL * 1'000'000;

    // Renewed at 59 minutes, then at the last moment of that token, at 119 minutes less a
    // microsecond: the second renewal would run to 179 minutes, and is cut at 120.
    _clock.advance(59 * minute);
    const Reply first = http().post("/auth/refresh", json::object(), ann.token);
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.json["expiresAt"], isoUtc(TestClock::kStart + 119 * minute));
    _clock.advance(60 * minute - 1);
    const Reply second = http().post("/auth/refresh", json::object(), first.json["token"]);
    ASSERT_EQ(second.status, 200);
    EXPECT_EQ(second.json["expiresAt"], isoUtc(TestClock::kStart + config.sessionMaxAgeMicros));
    const std::string token = second.json["token"];

    _clock.advance(minute);
    EXPECT_EQ(_clock.now(), TestClock::kStart + config.sessionMaxAgeMicros - 1);
    EXPECT_EQ(http().get("/devices", token).status, 200);
    _clock.advance(1);
    EXPECT_EQ(http().get("/devices", token).status, 401);
}

TEST_P(AuthApiTest, StoresPasswordsAsArgon2idAndTokensOnlyAsHashes) {
    start();
    const Account ann = connect("ann@example.org", "plain-pass-123");
    const Reply refreshed = http().post("/auth/refresh", json::object(), ann.token);
    ASSERT_EQ(refreshed.status, 200);
    const std::string token = refreshed.json["token"];

    const QVariantList hashes = _database->values("SELECT password_hash FROM users");
    ASSERT_EQ(hashes.size(), 1);
    EXPECT_TRUE(hashes[0].toString().startsWith("$argon2id$"))
        << hashes[0].toString().toStdString();

    // Nothing in the database holds a token or the password in the clear.
    QStringList everything;
    for (const char* sql : {"SELECT id || password_hash || email FROM users",
                            "SELECT id || name || public_key || encrypted_vault_key FROM devices",
                            "SELECT id || token_hash || user_id || device_id FROM sessions"}) {
        for (const QVariant& value : _database->values(QString::fromLatin1(sql))) {
            everything << value.toString();
        }
    }
    const QString all = everything.join('|');
    EXPECT_FALSE(all.contains(QString::fromStdString(ann.token)));
    EXPECT_FALSE(all.contains(QString::fromStdString(token)));
    EXPECT_FALSE(all.contains("plain-pass-123"));
    EXPECT_EQ(_database->values("SELECT token_hash FROM sessions").size(), 1);
}

TEST_P(AuthApiTest, SignInAndRevokeAreRateLimitedPerAddressAndPerAccount) {
    ServerConfig config = baseConfig();
    config.rateLimitBurst = 3;
    config.rateLimitIntervalMicros = 3600LL * 1'000'000;
    config.trustedProxies = {QHostAddress(QHostAddress::LocalHost)};
    start(config);
    const auto from = [](const char* address) {
        return Headers{{"x-forwarded-for", QByteArray("198.51.100.77, ") + address}};
    };
    const auto attempt = [&](const char* email, const char* password, const char* address) {
        return http().post("/auth/connect", connectBody(email, password), {}, from(address));
    };

    // Ann's account from one address: three attempts, right or wrong, then no more.
    EXPECT_EQ(attempt("ann@example.org", "ann-pass", "203.0.113.1").status, 200);
    EXPECT_EQ(attempt("ann@example.org", "bad-pass", "203.0.113.1").status, 401);
    EXPECT_EQ(attempt("ann@example.org", "ann-pass", "203.0.113.1").status, 200);
    const Reply limited = attempt("ann@example.org", "ann-pass", "203.0.113.1");
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.error(), "RATE_LIMITED");

    // The address stays limited for another account ...
    EXPECT_EQ(attempt("bob@example.org", "bob-pass", "203.0.113.1").status, 429);
    // ... and the same IPv6 /64 network counts as one address.
    EXPECT_EQ(attempt("cat@example.org", "cat-pass", "2001:db8::1").status, 200);
    EXPECT_EQ(attempt("dan@example.org", "dan-pass", "2001:db8::2").status, 200);
    EXPECT_EQ(attempt("eve@example.org", "eve-pass", "2001:db8::3").status, 200);
    EXPECT_EQ(attempt("fay@example.org", "fay-pass", "2001:db8::ffff").status, 429);
    // Another account from another address is untouched.
    EXPECT_EQ(attempt("bob@example.org", "bob-pass", "203.0.113.3").status, 200);

    // Wrong passwords count per account and address: a stranger who keeps guessing Ann's
    // password is stopped, while Ann's right password from her own address still works.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(attempt("ann@example.org", "guess-pass", "2001:db8:1::1").status, 401) << i;
    }
    EXPECT_EQ(attempt("ann@example.org", "ann-pass", "2001:db8:1::2").status, 429);
    EXPECT_EQ(attempt("ANN@example.org", "ann-pass", "203.0.113.2").status, 200);
    // Right passwords do not count as failures: Ann signs in again from there.
    EXPECT_EQ(attempt("ann@example.org", "ann-pass", "203.0.113.2").status, 200);

    // Revoking has its own limit per account, whatever the password.
    const Reply bobSession = http().post(
        "/auth/connect", connectBody("bob@example.org", "bob-pass"), {}, from("203.0.113.4"));
    ASSERT_EQ(bobSession.status, 200);
    const std::string token = bobSession.json["token"];
    for (const char* address : {"203.0.113.5", "203.0.113.6", "203.0.113.7"}) {
        EXPECT_EQ(http()
                      .post("/devices/revoke-others", {{"authPassword", "bob-pass"}}, token,
                            from(address))
                      .status,
                  200);
    }
    const Reply revokeLimited = http().post(
        "/devices/revoke-others", {{"authPassword", "bob-pass"}}, token, from("203.0.113.8"));
    EXPECT_EQ(revokeLimited.status, 429);
    EXPECT_EQ(revokeLimited.error(), "RATE_LIMITED");

    // Changing the password costs a hash each time: limited per account like sign-in.
    for (const char* address : {"203.0.113.9", "203.0.113.10", "203.0.113.11"}) {
        EXPECT_EQ(
            http()
                .post("/auth/sync-password", {{"authPassword", "bob-pass"}}, token, from(address))
                .status,
            200);
    }
    const Reply changeLimited = http().post("/auth/sync-password", {{"authPassword", "bob-pass"}},
                                            token, from("203.0.113.12"));
    EXPECT_EQ(changeLimited.status, 429);
    EXPECT_EQ(changeLimited.error(), "RATE_LIMITED");
}

// X-Forwarded-For is a header anyone can send: unless the peer is a trusted proxy, every
// sign-in counts against the peer's own address, whatever addresses the header names.
TEST_P(AuthApiTest, ForwardedAddressesFromAnUntrustedPeerCountAsThePeer) {
    struct Case {
        const char* name;
        QList<QHostAddress> trustedProxies;
    };
    const QList<Case> cases = {
        {"no trusted proxy", {}},
        {"a trusted proxy elsewhere", {QHostAddress(QStringLiteral("192.0.2.10"))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerConfig config = baseConfig();
        config.rateLimitBurst = 3;
        config.rateLimitIntervalMicros = 3600LL * 1'000'000;
        config.trustedProxies = c.trustedProxies;
        _servers.clear();
        _clients.clear();
        start(config);
        const auto attempt = [&](const std::string& email, const QByteArray& forwarded) {
            const Headers headers =
                forwarded.isEmpty() ? Headers{} : Headers{{"x-forwarded-for", forwarded}};
            return http()
                .post("/auth/connect", connectBody(email, "pass-" + email), {}, headers)
                .status;
        };
        // Three addresses forged in turn, from one peer: its three attempts are used up ...
        EXPECT_EQ(attempt("a1@example.org", "203.0.113.1"), 200);
        EXPECT_EQ(attempt("a2@example.org", "198.51.100.7, 203.0.113.2"), 200);
        EXPECT_EQ(attempt("a3@example.org", "192.0.2.10, 2001:db8::1"), 200);
        // ... for a fourth forged address and for the peer without the header alike.
        EXPECT_EQ(attempt("a4@example.org", "203.0.113.4"), 429);
        EXPECT_EQ(attempt("a5@example.org", {}), 429);
    }
}

TEST_P(AuthApiTest, RefreshesRenewASessionOnlyUntilAFixedTimeAfterItsSignIn) {
    ServerConfig config = baseConfig();
    config.tokenLifetimeMicros = 3600LL * 1'000'000;
    config.sessionMaxAgeMicros = 2 * 3600LL * 1'000'000;
    start(config);
    const Account ann = connect("ann@example.org");
    constexpr qint64 minute = 60LL * 1'000'000;

    _clock.advance(50 * minute);
    const Reply first = http().post("/auth/refresh", json::object(), ann.token);
    ASSERT_EQ(first.status, 200);
    // Times are from the sign-in on.
    EXPECT_EQ(secondsFrom(_clock.now(), first.json["expiresAt"]), 60 * 60);
    EXPECT_EQ(first.json["expiresAt"], isoUtc(TestClock::kStart + 110 * minute));

    _clock.advance(50 * minute);
    const Reply second = http().post("/auth/refresh", json::object(), first.json["token"]);
    ASSERT_EQ(second.status, 200);
    // Two hours after the sign-in, not an hour after this refresh.
    EXPECT_EQ(secondsFrom(_clock.now(), second.json["expiresAt"]), 20 * 60);
    EXPECT_EQ(second.json["expiresAt"], isoUtc(TestClock::kStart + 120 * minute));

    _clock.advance(21 * minute);
    const std::string last = second.json["token"];
    EXPECT_EQ(http().get("/devices", last).status, 401);
    EXPECT_EQ(http().post("/auth/refresh", json::object(), last).status, 401);
    // Signing in again starts a new chain.
    const Account again = connect("ann@example.org");
    EXPECT_EQ(http().post("/auth/refresh", json::object(), again.token).status, 200);
}

NIMBRAL_FOR_EACH_BACKEND(AuthApiTest);

}  // namespace
}  // namespace nimbral::server::test
