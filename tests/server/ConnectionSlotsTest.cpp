// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The connection caps over raw sockets: a connection's slot comes back exactly once, whatever
// ends it, so that no sequence of opens and closes can leave an address, or the service, without
// room.

#include "SyncTestServer.h"

#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <vector>

namespace nimbral::server::test {
namespace {

class ConnectionSlotsTest : public ServerTest {};

constexpr int perAddress = 16;
constexpr int inAll = 20;

QByteArray handshake(const QByteArray& token) {
    return "GET /chat/ws?token=" + token +
           " HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

// A client's close frame (masked, code 1000).
const QByteArray closeFrame = QByteArray("\x88\x82\x00\x00\x00\x00\x03\xe8", 8);

// How many of `count` connections held open at once from `from` are served, and whether the
// next one is refused for too many connections.
struct Held {
    int served = 0;
    bool nextRefused = false;
};

Held holdConnections(quint16 port, const QHostAddress& from, int count) {
    Held held;
    std::vector<std::unique_ptr<RawConnection>> open;
    for (int i = 0; i <= count; ++i) {
        open.push_back(std::make_unique<RawConnection>(port, from));
        open.back()->send("GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n");
        const QByteArray answer = open.back()->readAnswer();
        if (i < count) {
            held.served += statusOf(answer) == 404 ? 1 : 0;
        } else {
            held.nextRefused =
                statusOf(answer) == 503 && answer.contains(R"("error":"TOO_MANY_CONNECTIONS")");
        }
    }
    return held;
}

TEST_P(ConnectionSlotsTest, EverySlotComesBackOnceWhateverEndsItsConnection) {
    ServerConfig config = baseConfig();
    config.maxConnectionsPerAddress = perAddress;
    config.maxConnections = inAll;
    // The service closes older sockets of a session itself.
    config.maxSocketsPerSession = 1;
    const quint16 port = start(config);
    const Account ann = connect("ann@example.org");
    // The HTTP client keeps its connection open; only this test's own sockets count from here.
    _clients.clear();
    const QByteArray valid = handshake(QByteArray::fromStdString(ann.token));
    const QByteArray wrong = handshake("wrong-token");
    const QByteArray request = "GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n";

    // Each kind opens its connections, ends them and tells what went wrong, if anything.
    struct Kind {
        const char* name;
        int sockets;
        std::function<std::string()> run;
    };
    const auto failed = [](const char* what, const QByteArray& answer) {
        return std::string(what) + ": " + answer.left(200).toStdString();
    };
    const std::vector<Kind> kinds = {
        {"a request, closed by the client", 1,
         [&]() -> std::string {
             RawConnection c(port);
             c.send(request);
             const QByteArray answer = c.readAnswer();
             c.socket().disconnectFromHost();
             return statusOf(answer) == 404
                        ? ""
                        : failed("answer", answer + c.socket().errorString().toUtf8());
         }},
        {"pipelined requests", 1,
         [&]() -> std::string {
             RawConnection c(port);
             c.send(request + request + request);
             for (int i = 0; i < 3; ++i) {
                 const QByteArray answer = c.readAnswer();
                 if (statusOf(answer) != 404) {
                     return failed("answer", answer);
                 }
             }
             c.socket().abort();
             return "";
         }},
        {"aborted in the middle of a head", 1,
         [&]() -> std::string {
             RawConnection c(port);
             c.send("POST /auth/connect HTTP/1.1\r\nHost: x\r\nContent-Le");
             c.socket().abort();
             return "";
         }},
        {"aborted in the middle of a body", 1,
         [&]() -> std::string {
             RawConnection c(port);
             c.send("POST /auth/connect HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"a\"");
             c.socket().abort();
             return "";
         }},
        {"a handshake with a wrong token, both sides closing at once", 1,
         [&]() -> std::string {
             RawConnection c(port);
             c.send(wrong);
             c.socket().abort();
             return "";
         }},
        {"a handshake with a wrong token, dropped after its answer", 1,
         [&]() -> std::string {
             RawConnection c(port);
             c.send(wrong);
             const QByteArray answer = c.readAnswer();
             c.socket().abort();
             return statusOf(answer) == 101 ? "" : failed("handshake", answer);
         }},
        {"a chat socket closed by the client's close frame", 1,
         [&]() -> std::string {
             RawConnection c(port);
             c.send(valid);
             const QByteArray answer = c.readAnswer();
             c.send(closeFrame);
             if (statusOf(answer) != 101) {
                 return failed("handshake", answer);
             }
             return c.waitForClose() ? "" : "the service kept the socket after its close";
         }},
        {"a chat socket dropped by the client", 1,
         [&]() -> std::string {
             RawConnection c(port);
             c.send(valid);
             const QByteArray answer = c.readAnswer();
             c.socket().abort();
             return statusOf(answer) == 101 ? "" : failed("handshake", answer);
         }},
        {"a chat socket closed by the service for a newer one", 2,
         [&]() -> std::string {
             RawConnection older(port);
             older.send(valid);
             const QByteArray first = older.readAnswer();
             RawConnection newer(port);
             newer.send(valid);
             const QByteArray second = newer.readAnswer();
             if (statusOf(first) != 101 || statusOf(second) != 101) {
                 return failed("handshake", first + second);
             }
             // The service's close frame comes first; the client answers it.
             if (!waitUntil([&] { return older.socket().bytesAvailable() > 0; })) {
                 return "no close frame";
             }
             older.send(closeFrame);
             const bool closed = older.waitForClose();
             newer.socket().abort();
             return closed ? "" : "the service kept the socket it closed";
         }},
    };

    // Bounded in sockets and in time; it ends at the first failure.
    constexpr int maxSockets = 10'000;
    QElapsedTimer elapsed;
    elapsed.start();
    int sockets = 0;
    std::string failure;
    while (sockets < maxSockets && failure.empty() && elapsed.elapsed() < 240'000) {
        for (const Kind& kind : kinds) {
            const std::string problem = kind.run();
            sockets += kind.sockets;
            if (!problem.empty()) {
                failure = std::string(kind.name) + " after " + std::to_string(sockets) +
                          " sockets: " + problem;
                break;
            }
        }
    }
    ASSERT_TRUE(failure.empty()) << failure;
    EXPECT_GE(sockets, maxSockets) << "stopped by the time bound";

    // Every slot is back, each once: an address holds its whole share and no more, and the
    // service in all its whole share and no more.
    Held fromOne;
    EXPECT_TRUE(waitUntil([&] {
        fromOne = holdConnections(port, QHostAddress("127.0.0.1"), perAddress);
        return fromOne.served == perAddress;
    })) << fromOne.served;
    EXPECT_TRUE(fromOne.nextRefused);
    Held fromTwo;
    EXPECT_TRUE(waitUntil([&] {
        std::vector<std::unique_ptr<RawConnection>> first;
        for (int i = 0; i < perAddress; ++i) {
            first.push_back(std::make_unique<RawConnection>(port, QHostAddress("127.0.0.1")));
            first.back()->send(request);
            if (statusOf(first.back()->readAnswer()) != 404) {
                return false;
            }
        }
        fromTwo = holdConnections(port, QHostAddress("127.0.0.2"), inAll - perAddress);
        return fromTwo.served == inAll - perAddress;
    })) << fromTwo.served;
    EXPECT_TRUE(fromTwo.nextRefused);

    // And once those have closed, the service answers as usual.
    EXPECT_TRUE(waitUntil([&] {
        RawConnection devices(port);
        devices.send("GET /devices HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                     QByteArray::fromStdString(ann.token) + "\r\n\r\n");
        return statusOf(devices.readAnswer()) == 200;
    }));
}

NIMBRAL_FOR_EACH_BACKEND(ConnectionSlotsTest);

}  // namespace
}  // namespace nimbral::server::test
