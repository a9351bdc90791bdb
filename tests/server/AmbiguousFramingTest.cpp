// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Request heads whose framing parsers may read differently, spoken over raw sockets: each is
// refused with 400 and the end of its connection, and nothing sent after it is served.

#include "SyncTestServer.h"

#include <memory>
#include <vector>

namespace nimbral::server::test {
namespace {

class AmbiguousFramingTest : public ServerTest {};

TEST_P(AmbiguousFramingTest, AmbiguousFramingGets400AndTheEndAndNothingAfterItIsServed) {
    const quint16 port = start();
    const Account ann = connect("ann@example.org");
    const QByteArray token = QByteArray::fromStdString(ann.token);
    // What each head would hide as its body from one parser and hand on as a request to
    // another: an authenticated request, whose 200 would show that it was served.
    const QByteArray smuggled =
        "GET /devices HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token + "\r\n\r\n";
    const QByteArray length = QByteArray::number(smuggled.size());
    const QByteArray start = "POST /auth/connect HTTP/1.1\r\nHost: x\r\n";
    struct Case {
        const char* name;
        QByteArray head;
    };
    const QList<Case> cases = {
        {"a folded header line", start + "X-A: a\r\n Content-Length: " + length + "\r\n\r\n"},
        {"a header line folded with a tab",
         start + "X-A: a\r\n\tContent-Length: " + length + "\r\n\r\n"},
        {"a lone CR inside a line", start + "X-A: a\rContent-Length: " + length + "\r\n\r\n"},
        {"a lone LF ending a line", start + "X-A: a\nContent-Length: " + length + "\r\n\r\n"},
        {"a head ended by lone LFs", "GET /nowhere HTTP/1.1\nHost: x\n\n"},
        {"two equal lengths",
         start + "Content-Length: " + length + "\r\nContent-Length: " + length + "\r\n\r\n"},
        {"two different lengths",
         start + "Content-Length: " + length + "\r\nContent-Length: 0\r\n\r\n"},
        {"a list of lengths", start + "Content-Length: " + length + ", " + length + "\r\n\r\n"},
        {"chunked with a length",
         start + "Transfer-Encoding: chunked\r\nContent-Length: " + length + "\r\n\r\n"},
        {"a length with chunked after it",
         start + "Content-Length: " + length + "\r\nTransfer-Encoding: chunked\r\n\r\n"},
        {"a space before the colon", start + "Content-Length : " + length + "\r\n\r\n"},
        {"a NUL in a value",
         start + QByteArray("X-A: a\0b\r\n", 10) + "Content-Length: " + length + "\r\n\r\n"},
        {"a request line of four parts", "GET /nowhere HTTP/1.1 x\r\nHost: x\r\n\r\n"},
        {"a request line with two spaces", "GET  /nowhere HTTP/1.1\r\nHost: x\r\n\r\n"},
    };
    // All at once: each connection ends after a moment of quiet.
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (const Case& c : cases) {
        connections.push_back(std::make_unique<RawConnection>(port));
        connections.back()->send(c.head + smuggled);
    }
    for (std::size_t i = 0; i < connections.size(); ++i) {
        const char* name = cases[static_cast<qsizetype>(i)].name;
        RawConnection& connection = *connections[i];
        const QByteArray answer = connection.readAnswer();
        EXPECT_EQ(statusOf(answer), 400) << name << ": " << answer.toStdString();
        EXPECT_TRUE(answer.contains(R"("error":"INVALID_REQUEST")")) << name;
        const QByteArray rest = connection.readAnswer();
        EXPECT_TRUE(connection.isClosed()) << name;
        EXPECT_TRUE(rest.isEmpty()) << name << ": " << rest.toStdString();
    }

    // The same request on its own is served.
    RawConnection plain(port);
    plain.send(smuggled);
    EXPECT_EQ(statusOf(plain.readAnswer()), 200);
}

NIMBRAL_FOR_EACH_BACKEND(AmbiguousFramingTest);

}  // namespace
}  // namespace nimbral::server::test
