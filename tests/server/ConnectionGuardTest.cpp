// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the transport decides from a request head alone, spoken over raw sockets: each
// endpoint's body limit, sessions for large bodies, requests that ask to leave HTTP.

#include "SyncTestServer.h"

namespace nimbral::server::test {
namespace {

// Starts a server with deliberately tight limits, signs accounts in, and then writes request bytes
// by hand, so that a head can be sent without its body, left unfinished or made malformed. The
// status, the error code and the closing of the connection show what the server decided. Chat
// sockets opened beside these connections serve as the control: timeouts and refusals must not
// touch them, which the hub's socket count and a direct notification confirm. Limits go into the
// configuration before the server is started, and the token has to come from an account connected
// after that.
class ConnectionGuardTest : public ServerTest {};

// Builds a request head and no body. A negative length leaves out Content-Length, and an empty
// token leaves out the Authorization line. Each line in the extra text must bring its own CRLF,
// because the CRLF added last is the blank line that ends the head.
QByteArray head(const QByteArray& method, const QByteArray& target, qint64 length,
                const std::string& token = {}, const QByteArray& extra = {}) {
    QByteArray text = method + ' ' + target + " HTTP/1.1\r\nHost: x\r\n";
    if (!token.empty()) {
        text += "Authorization: Bearer " + QByteArray::fromStdString(token) + "\r\n";
    }
    if (length >= 0) {
        text += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    return text + extra + "\r\n";
}

TEST_P(ConnectionGuardTest, EachEndpointHasItsOwnBodyLimitDecidedFromTheHead) {
    ServerConfig config = baseConfig();
    config.maxBodyBytes = 64LL * 1024 * 1024;
    // The limit on the head is wider than this setting: with 1 MiB configured, a declared body of
    // 2 MiB may still follow and one of 3 MiB is refused. The setting itself applies to the
    // message text inside the JSON body.
    config.maxChatMessageBytes = 1024 * 1024;
    const quint16 port = start(config);
    const Account ann = connect("ann@example.org");
    constexpr qint64 KiB = 1024;
    constexpr qint64 MiB = 1024 * 1024;

    struct Case {
        const char* name;
        QByteArray method;
        QByteArray target;
        qint64 length;
        bool withToken;
        int status;  // 100: the body may follow
        const char* code;
    };
    // The sizes sit on both sides of each boundary. Sign-in passes at 20 KiB and fails at 33 KiB;
    // the vault, limited to 64 MiB, passes at 60 and fails at 65. Without a session a 10 MiB
    // upload gets 401, yet one of 10 KiB may send its body, so the session is demanded at the head
    // only for large bodies.
    const QList<Case> cases = {
        {"sign-in of a usual size", "POST", "/auth/connect", 20 * KiB, false, 100, ""},
        {"sign-in of 32 MiB of brackets", "POST", "/auth/connect", 32 * MiB, false, 413,
         "PAYLOAD_TOO_LARGE"},
        {"sign-in just over a few KiB", "POST", "/auth/connect", 33 * KiB, false, 413,
         "PAYLOAD_TOO_LARGE"},
        {"password change", "POST", "/auth/sync-password", 40 * KiB, true, 413,
         "PAYLOAD_TOO_LARGE"},
        {"revoke", "POST", "/devices/revoke-others", 40 * KiB, true, 413, "PAYLOAD_TOO_LARGE"},
        {"chat identity", "POST", "/chat/identity", 40 * KiB, true, 413, "PAYLOAD_TOO_LARGE"},
        {"chat contact", "POST", "/chat/contacts", 40 * KiB, true, 413, "PAYLOAD_TOO_LARGE"},
        {"unknown endpoint", "POST", "/nowhere", 40 * KiB, true, 413, "PAYLOAD_TOO_LARGE"},
        {"a body on a GET", "GET", "/devices", 40 * KiB, true, 413, "PAYLOAD_TOO_LARGE"},
        {"a body for the vault on the wrong method", "PUT", "/vault/versions", 1 * MiB, true, 413,
         "PAYLOAD_TOO_LARGE"},
        {"chat message of a megabyte", "POST", "/chat/messages", 2 * MiB, true, 100, ""},
        {"chat message over its limit", "POST", "/chat/messages", 3 * MiB, true, 413,
         "PAYLOAD_TOO_LARGE"},
        {"chat message without a session", "POST", "/chat/messages", 1 * MiB, false, 401,
         "UNAUTHORIZED"},
        {"vault upload", "POST", "/vault/versions", 60 * MiB, true, 100, ""},
        {"vault upload in absolute form", "POST", "http://x/vault/versions", 60 * MiB, true, 100,
         ""},
        {"vault upload over the limit", "POST", "/vault/versions", 65 * MiB, true, 413,
         "PAYLOAD_TOO_LARGE"},
        {"vault upload without a session", "POST", "/vault/versions", 10 * MiB, false, 401,
         "UNAUTHORIZED"},
        {"small vault upload without a session", "POST", "/vault/versions", 10 * KiB, false, 100,
         ""},
    };
    // A fresh connection for each case, because a server that answered 100 is still waiting for a
    // body that is never sent; a second head on that connection would be taken as part of it.
    for (const Case& c : cases) {
        RawConnection connection(port);
        ASSERT_TRUE(connection.isConnected()) << c.name;
        // With "Expect: 100-continue" the server states its verdict before the body arrives: 100
        // to go on, or a final error. That lets 60 MiB be declared without sending a byte of it.
        connection.send(head(c.method, c.target, c.length, c.withToken ? ann.token : std::string(),
                             "Expect: 100-continue\r\n"));
        const QByteArray answer = connection.readAnswer();
        EXPECT_EQ(statusOf(answer), c.status) << c.name << ": " << answer.left(300).toStdString();
        if (c.status != 100) {
            EXPECT_TRUE(answer.contains(QByteArray("\"error\":\"") + c.code + '"'))
                << c.name << ": " << answer.toStdString();
        }
    }

    // A session that ended no longer opens the large limit.
    ASSERT_EQ(http().post("/auth/refresh", nlohmann::json::object(), ann.token).status, 200);
    RawConnection stale(port);
    // The refresh ended the session behind this token, which the account object still holds. The
    // length has to be a large one: at 10 KiB the head would be let through with or without a
    // session, and the test would prove nothing.
    stale.send(head("POST", "/vault/versions", 10 * MiB, ann.token, "Expect: 100-continue\r\n"));
    EXPECT_EQ(statusOf(stale.readAnswer()), 401);
}

TEST_P(ConnectionGuardTest, SignInIsRateLimitedBeforeItsBodyIsRead) {
    ServerConfig config = baseConfig();
    config.rateLimitBurst = 2;
    // One hour, so that no attempt is regained while the test runs. No account is connected here
    // either, which leaves both attempts of the burst to the two malformed requests below.
    config.rateLimitIntervalMicros = 3600LL * 1'000'000;
    start(config);
    for (int i = 0; i < 2; ++i) {
        // The 400 shows that these bodies were read and found malformed; such attempts count
        // against the limit all the same.
        EXPECT_EQ(http().send("POST", "/auth/connect", "not json").status, 400) << i;
    }
    // The body is never looked at once the address has no attempts left.
    const Reply limited = http().send("POST", "/auth/connect", "[[[[[[[[");
    // This body is as malformed as the two before, so a 400 here would mean that it was parsed
    // before the limit was checked.
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.error(), "RATE_LIMITED");
}

TEST_P(ConnectionGuardTest, AnyRequestThatAsksToLeaveHttpWithoutAHandshakeGets400AndTheEnd) {
    const quint16 port = start();
    const Account ann = connect("ann@example.org");
    const QByteArray token = QByteArray::fromStdString(ann.token);
    struct Case {
        const char* name;
        QByteArray request;
    };
    // Each request falls short of a handshake in its own way: no Connection header, one that only
    // says keep-alive, a protocol other than websocket, a POST, and a CONNECT. The first two carry
    // a valid token, so their refusal cannot come from a missing session.
    const QList<Case> cases = {
        {"websocket without connection upgrade",
         "GET /devices HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
             "\r\nUpgrade: websocket\r\n\r\n"},
        {"websocket with keep-alive only",
         "GET /chat/ws?token=" + token +
             " HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: keep-alive\r\n\r\n"},
        {"another protocol",
         "GET /devices HTTP/1.1\r\nHost: x\r\nUpgrade: h2c\r\nConnection: Upgrade, "
         "HTTP2-Settings\r\nHTTP2-Settings: AAMAAABkAARAAAAAAAIAAAAA\r\n\r\n"},
        {"websocket on a POST with a body",
         "POST /chat/ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: "
         "Upgrade\r\nContent-Length: 5\r\n\r\nhello"},
        {"tunnel", "CONNECT 127.0.0.1:1 HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n"},
    };
    for (const Case& c : cases) {
        RawConnection connection(port);
        connection.send(c.request);
        const QByteArray answer = connection.readAnswer();
        EXPECT_EQ(statusOf(answer), 400) << c.name << ": " << answer.toStdString();
        EXPECT_TRUE(answer.contains(R"("error":"INVALID_REQUEST")")) << c.name;
        // Nothing after it on this connection is served unframed.
        connection.send("GET /devices HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
                        "\r\n\r\n");
        // The request just sent is well formed and has a valid token, so it would be served if the
        // connection were still read as HTTP. Closing is the required outcome.
        EXPECT_TRUE(connection.waitForClose()) << c.name;
    }
    // The service itself goes on, and a real handshake still upgrades.
    EXPECT_EQ(http().get("/devices", ann.token).status, 200);
    ChatSocket socket;
    EXPECT_TRUE(socket.open(port, ann.token));
}

TEST_P(ConnectionGuardTest, AConnectionStopsBeingTimedOnlyOnceItReallyIsAWebSocket) {
    ServerConfig config = baseConfig();
    // Both timers are short, so a connection that has not become a WebSocket ends soon whichever
    // of them applies to it.
    config.idleTimeoutMs = 300;
    config.headTimeoutMs = 300;
    const quint16 port = start(config);
    const Account ann = connect("ann@example.org");
    ChatSocket chat;
    ASSERT_TRUE(chat.open(port, ann.token));

    // Handshakes that the WebSocket server would not accept are refused before it sees them,
    // and their connections end.
    const QByteArray upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
    const QByteArray key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    const QByteArray version = "Sec-WebSocket-Version: 13\r\n";
    const QByteArray target = "GET /chat/ws?token=" + QByteArray::fromStdString(ann.token);
    // Each request lacks one thing: the first the key, the second the Host header, and the third
    // is HTTP/1.0. The rest is complete and the token valid, so the 400 can only come from that
    // one gap. The blank line ending the head is added when it is sent.
    for (const QByteArray& request :
         {target + " HTTP/1.1\r\nHost: x\r\n" + upgrade + version,
          target + " HTTP/1.1\r\n" + upgrade + key + version,
          target + " HTTP/1.0\r\nHost: x\r\n" + upgrade + key + version}) {
        RawConnection refused(port);
        refused.send(request + "\r\n");
        EXPECT_EQ(statusOf(refused.readAnswer()), 400) << request.toStdString();
        EXPECT_TRUE(refused.waitForClose()) << request.toStdString();
    }

    // An idle HTTP connection opened after the chat socket is closed first ...
    RawConnection idle(port);
    EXPECT_TRUE(idle.waitForClose());
    // ... while the chat socket, older than it, is still open and still told about messages.
    EXPECT_TRUE(chat.isOpen());
    // One socket means that the refused handshakes left no entry behind in the hub.
    EXPECT_EQ(server().hub().openSocketCount(), 1);
    // Calls the hub directly, so the check depends only on the socket still being registered for
    // this user, not on sending a message over HTTP.
    server().hub().notifyChatMessage(ann.userId);
    EXPECT_TRUE(chat.waitForMessages(1));
}

// With the head deadline far off, only the idle timeout can end these connections: each is
// closed without an answer, while the chat socket, opened before all of them, stays served.
TEST_P(ConnectionGuardTest, IdleConnectionsAreClosedButNotUpgradedChatSockets) {
    ServerConfig config = baseConfig();
    config.idleTimeoutMs = 300;
    config.headTimeoutMs = 600'000;
    const quint16 port = start(config);
    const Account ann = connect("ann@example.org");
    const QByteArray request = "GET /devices HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                               QByteArray::fromStdString(ann.token) + "\r\n\r\n";
    ChatSocket chat;
    ASSERT_TRUE(chat.open(port, ann.token));

    struct Case {
        const char* name;
        QByteArray sent;
        int answered;  // the status of what is answered before the close, 0 for nothing
    };
    const QList<Case> cases = {
        {"a half-sent request head", "GET /devices HTTP/1.1\r\nHost: x\r\n", 0},
        {"nothing sent at all", {}, 0},
        {"kept alive after its answer", request, 200},
    };
    for (const Case& c : cases) {
        RawConnection connection(port);
        ASSERT_TRUE(connection.isConnected()) << c.name;
        if (!c.sent.isEmpty()) {
            connection.send(c.sent);
        }
        if (c.answered != 0) {
            EXPECT_EQ(statusOf(connection.readAnswer()), c.answered) << c.name;
        }
        // Any expected answer has already been taken, so this read collects what comes before the
        // close. It must be empty: the idle timeout closes silently, whereas the head deadline
        // answers 408.
        const QByteArray rest = connection.readAnswer();
        EXPECT_TRUE(connection.isClosed()) << c.name;
        EXPECT_TRUE(rest.isEmpty()) << c.name << ": " << rest.toStdString();
    }

    EXPECT_TRUE(chat.isOpen());
    EXPECT_EQ(server().hub().openSocketCount(), 1);
    server().hub().notifyChatMessage(ann.userId);
    EXPECT_TRUE(chat.waitForMessages(1));
}

TEST_P(ConnectionGuardTest, AHeadMustBeCompleteInTimeHoweverItTrickles) {
    ServerConfig config = baseConfig();
    config.headTimeoutMs = 300;
    // The idle timeout is far off here, the reverse of the test before, so an end within moments
    // can only be the work of the head deadline.
    config.idleTimeoutMs = 60'000;
    const quint16 port = start(config);
    const Account ann = connect("ann@example.org");
    const QByteArray request = "GET /devices HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                               QByteArray::fromStdString(ann.token) + "\r\n\r\n";

    // A connection that has had its answer and then waits is not cut by the head deadline.
    RawConnection keptAlive(port);
    keptAlive.send(request);
    EXPECT_EQ(statusOf(keptAlive.readAnswer()), 200);

    // A connection that never sends a head, and one whose head trickles in a byte at a time far
    // faster than the idle timeout, both end with 408.
    RawConnection silent(port);
    RawConnection trickling(port);
    trickling.send("GET /devices HTTP/1.1\r\n");
    int trickled = 0;
    // Each X lengthens an unfinished header line, so the head never completes although bytes keep
    // arriving. The loop stops at an answer or a close; the cap of 2000 sends ends it even if
    // neither comes.
    waitUntil([&] {
        trickling.send("X");
        ++trickled;
        return trickling.socket().bytesAvailable() > 0 || trickling.isClosed() || trickled > 2000;
    });
    const QByteArray late = trickling.readAnswer();
    EXPECT_EQ(statusOf(late), 408) << late.toStdString();
    EXPECT_TRUE(late.contains(R"("error":"REQUEST_TIMEOUT")"));
    EXPECT_TRUE(trickling.waitForClose());
    EXPECT_EQ(statusOf(silent.readAnswer()), 408);
    EXPECT_TRUE(silent.waitForClose());

    // The first connection, older than both, is still served.
    keptAlive.send(request);
    EXPECT_EQ(statusOf(keptAlive.readAnswer()), 200);
}

TEST_P(ConnectionGuardTest, CapsOpenConnectionsPerAddressAndInAll) {
    struct Case {
        const char* name;
        int total;
        int perAddress;
        bool loopbackIsAProxy;
        int served;  // of five connections from 127.0.0.1
    };
    const QList<Case> cases = {
        {"per address", 100, 3, false, 3},
        {"in all", 2, 100, false, 2},
        {"a trusted proxy carries many clients", 100, 3, true, 5},
    };
    for (const Case& c : cases) {
        ServerConfig config = baseConfig();
        config.maxConnections = c.total;
        config.maxConnectionsPerAddress = c.perAddress;
        if (c.loopbackIsAProxy) {
            config.trustedProxies = {QHostAddress(QHostAddress::LocalHost)};
        }
        // Starting adds an instance beside those already running, as the chat tests with two
        // instances rely on, so the server and clients of the case before are dropped first.
        _servers.clear();
        _clients.clear();
        const quint16 port = start(config);
        // Holds the connections open together; if each closed after its answer, the cap would
        // never be reached.
        std::vector<std::unique_ptr<RawConnection>> connections;
        int served = 0;
        int refused = 0;
        for (int i = 0; i < 5; ++i) {
            connections.push_back(std::make_unique<RawConnection>(port));
            connections.back()->send("GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n");
            const QByteArray answer = connections.back()->readAnswer();
            // A 404 counts as served, since the request got past the connection cap and as far as
            // routing. With a cap of 3, five connections give 3 served and 2 refused; any other
            // answer counts as neither and fails the sums.
            if (statusOf(answer) == 404) {
                ++served;
            } else if (statusOf(answer) == 503 &&
                       answer.contains(R"("error":"TOO_MANY_CONNECTIONS")")) {
                ++refused;
            }
        }
        EXPECT_EQ(served, c.served) << c.name;
        EXPECT_EQ(refused, 5 - c.served) << c.name;

        // A closed connection makes room again.
        connections.front().reset();
        // The server learns of the close a little later, so new connections are tried until one is
        // served. Each try closes its own connection when it goes out of scope.
        EXPECT_TRUE(waitUntil([port] {
            RawConnection next(port);
            next.send("GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n");
            return statusOf(next.readAnswer()) == 404;
        })) << c.name;
    }
}

TEST_P(ConnectionGuardTest, ChatSocketsAreCappedPerSessionAndMustAnswerPings) {
    ServerConfig config = baseConfig();
    config.maxSocketsPerSession = 2;
    config.pongTimeoutMs = 300;
    config.sessionCheckIntervalMs = 100;
    const quint16 port = start(config);
    const Account ann = connect("ann@example.org");
    const Account other = connect("ann@example.org", "sync-pass-1", "Laptop");

    // The third socket of one session closes the oldest; another session's socket is its own.
    ChatSocket first;
    ChatSocket second;
    ChatSocket laptop;
    ASSERT_TRUE(first.open(port, ann.token));
    ASSERT_TRUE(second.open(port, ann.token));
    ASSERT_TRUE(laptop.open(port, other.token));
    ChatSocket third;
    ASSERT_TRUE(third.open(port, ann.token));
    EXPECT_TRUE(first.waitForClose());
    EXPECT_EQ(first.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    // Three remain: the second and third sockets of the first session and the laptop's. The cap of
    // 2 counts per session, not per user, as both sessions belong to the same account.
    EXPECT_EQ(server().hub().openSocketCount(), 3);

    // A socket whose peer never answers a ping is closed; sockets that answer stay.
    RawConnection deaf(port);
    // Uses the laptop's token because that session holds one socket and has room for another. With
    // the first session's token, already at its cap of 2, this handshake would push out the second
    // socket. A raw connection has no WebSocket code behind it, so pings go unanswered.
    deaf.send("GET /chat/ws?token=" + QByteArray::fromStdString(other.token) +
              " HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    EXPECT_EQ(statusOf(deaf.readAnswer()), 101);
    // The 101 can reach the client before the hub has counted the socket, hence the wait. Seeing 4
    // first also proves that the later return to 3 is this socket being removed.
    EXPECT_TRUE(waitUntil([this] { return server().hub().openSocketCount() == 4; }));
    EXPECT_TRUE(deaf.waitForClose());
    EXPECT_TRUE(second.isOpen());
    EXPECT_TRUE(third.isOpen());
    EXPECT_TRUE(laptop.isOpen());
    EXPECT_TRUE(waitUntil([this] { return server().hub().openSocketCount() == 3; }));
}

TEST_P(ConnectionGuardTest, AChatSocketAnswersTheClientsPingsAndIgnoresItsMessages) {
    const quint16 port = start();
    const Account ann = connect("ann@example.org");
    RawConnection client(port);
    client.send("GET /chat/ws?token=" + QByteArray::fromStdString(ann.token) +
                " HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    ASSERT_EQ(statusOf(client.readAnswer()), 101);
    ASSERT_TRUE(waitUntil([this] { return server().hub().openSocketCount() == 1; }));
    // Frames from a client are masked (here with a zero mask): a text message, then a ping.
    client.send(QByteArray("\x81\x85\x00\x00\x00\x00hello\x89\x82\x00\x00\x00\x00hi", 19));
    QByteArray received;
    // The two frames sent are 11 and 8 bytes, 19 in all; the length is given explicitly because
    // the zero mask bytes would otherwise end the string. The pong expected back is 4 bytes: 0x8a
    // for a final pong frame, 0x02 for the length, then "hi". Frames from a server are not masked.
    ASSERT_TRUE(waitUntil([&] {
        received += client.socket().readAll();
        return received.size() >= 4 || client.isClosed();
    }));
    // The pong carries the ping's payload; the message changed nothing.
    EXPECT_EQ(received.left(4), QByteArray("\x8a\x02hi", 4)) << received.toHex().toStdString();
    server().hub().notifyChatMessage(ann.userId);
    // Keeps adding to the same buffer, so a notification split over several reads is still found.
    // Its text can be searched for as it stands because the frame is unmasked.
    ASSERT_TRUE(waitUntil([&] {
        received += client.socket().readAll();
        return received.contains("chat_message");
    }));
    EXPECT_EQ(server().hub().openSocketCount(), 1);
}

// Parameterized tests run only once their suite is instantiated, so without this line none of the
// tests above would execute.
NIMBRAL_FOR_EACH_BACKEND(ConnectionGuardTest);

}  // namespace
}  // namespace nimbral::server::test
