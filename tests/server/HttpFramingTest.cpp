#include "server/HttpFraming.h"

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace nimbral::server
