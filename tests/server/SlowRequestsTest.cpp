// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Clients that hold a connection by sending slowly, spoken over raw sockets: a request body has
// a deadline of its own, derived from its declared length, that no trickle of bytes extends.

#include "SyncTestServer.h"

#include <QTimer>

namespace nimbral::server::test {
namespace {

class SlowRequestsTest : public ServerTest {};

QByteArray signInHead(qint64 length) {
    return "POST /auth/connect HTTP/1.1\r\nHost: x\r\nContent-Length: " +
           QByteArray::number(length) + "\r\n\r\n";
}

TEST_P(SlowRequestsTest, ABodyMustBeCompleteInTimeForItsLengthHoweverItTrickles) {
    ServerConfig config = baseConfig();
    // Only the body deadline can end these connections: 300 ms, plus a millisecond a byte.
    config.bodyTimeoutMs = 300;
    config.minBodyBytesPerSecond = 1000;
    config.idleTimeoutMs = 600'000;
    config.headTimeoutMs = 600'000;
    config.maxConnectionsPerAddress = 4;
    const quint16 port = start(config);
    _clients.clear();  // the HTTP client's kept connection would hold a slot
    const QByteArray request = "GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n";

    // A connection whose body came whole in time is not cut later.
    RawConnection whole(port);
    whole.send(signInHead(8) + "not json");
    EXPECT_EQ(statusOf(whole.readAnswer()), 400);
    // A body of 20,000 bytes has 20 s more than one of 100 bytes.
    RawConnection large(port);
    large.send(signInHead(20'000) + "{");
    // Two bodies of 100 bytes, a byte at a time far faster than the idle timeout.
    RawConnection first(port);
    RawConnection second(port);
    first.send(signInHead(100) + "{");
    second.send(signInHead(100) + "{");
    // A byte every 20 ms: the 100 bytes would take two seconds.
    int trickled = 0;
    QTimer pace;
    pace.setInterval(20);
    QObject::connect(&pace, &QTimer::timeout, [&] {
        for (RawConnection* slow : {&first, &second, &large}) {
            slow->send("a");
        }
        ++trickled;
    });
    pace.start();
    waitUntil([&] {
        return (first.socket().bytesAvailable() > 0 && second.socket().bytesAvailable() > 0) ||
               first.isClosed() || second.isClosed() || trickled >= 98;
    });
    pace.stop();
    for (RawConnection* slow : {&first, &second}) {
        const QByteArray late = slow->readAnswer();
        EXPECT_EQ(statusOf(late), 408) << late.toStdString();
        EXPECT_TRUE(late.contains(R"("error":"REQUEST_TIMEOUT")"));
        EXPECT_TRUE(slow->waitForClose());
    }

    // The larger body still has time: sent whole, it is answered.
    EXPECT_TRUE(large.isConnected());
    large.send(QByteArray(20'000 - 1 - trickled, ' '));
    EXPECT_EQ(statusOf(large.readAnswer()), 400);
    // The connection served before is still served, and the two slots are back: four at once.
    whole.send(request);
    EXPECT_EQ(statusOf(whole.readAnswer()), 404);
    RawConnection third(port);
    RawConnection fourth(port);
    for (RawConnection* next : {&third, &fourth}) {
        next->send(request);
        EXPECT_EQ(statusOf(next->readAnswer()), 404);
    }
}

NIMBRAL_FOR_EACH_BACKEND(SlowRequestsTest);

}  // namespace
}  // namespace nimbral::server::test
