#include "server/HttpFraming.h"

#include <QByteArray>
#include <QList>

#include <algorithm>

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
    const QByteArray handshake =
        "Host: x\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: "
        "13\r\n\r\n";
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
         "GET /chat/ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + handshake,
         Verdict::upgrade},
        {"websocket upgrade without a key",
         "GET /chat/ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n",
         Verdict::malformed},
        {"websocket upgrade without a host",
         "GET /chat/ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: a2V5\r\nSec-WebSocket-Version: 13\r\n\r\n",
         Verdict::malformed},
        {"websocket upgrade over HTTP/1.0",
         "GET /chat/ws HTTP/1.0\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + handshake,
         Verdict::malformed},
        {"websocket upgrade of another version",
         "GET /chat/ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: a2V5\r\nSec-WebSocket-Version: 8\r\n\r\n",
         Verdict::malformed},
        {"websocket upgrade among other connection options",
         "GET /chat/ws HTTP/1.1\r\nConnection: keep-alive, Upgrade\r\nUpgrade: WebSocket\r\n" +
             handshake,
         Verdict::upgrade},
        // Any other request that asks to leave HTTP is refused rather than left unframed.
        {"other protocol upgrade with a large body",
         "POST /a HTTP/1.1\r\nUpgrade: h2c\r\nContent-Length: 5000\r\n\r\n", Verdict::malformed},
        {"other protocol upgrade", "GET /a HTTP/1.1\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n\r\n",
         Verdict::malformed},
        {"websocket without connection upgrade", "GET /a HTTP/1.1\r\nUpgrade: websocket\r\n\r\n",
         Verdict::malformed},
        {"websocket upgrade on a POST",
         "POST /chat/ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
         Verdict::malformed},
        {"tunnel", "CONNECT example.org:443 HTTP/1.1\r\n\r\n", Verdict::malformed},
        {"websocket upgrade with a body",
         "GET /chat/ws HTTP/1.1\r\nUpgrade: websocket\r\nContent-Length: 5\r\n\r\n",
         Verdict::malformed},
        {"header without colon", "GET / HTTP/1.1\r\nbroken\r\n\r\n", Verdict::malformed},
        {"two equal lengths", "POST /a HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n",
         Verdict::malformed},
        {"chunked with a length",
         "POST /a HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n",
         Verdict::malformed},
        {"tab in a value", "GET / HTTP/1.1\r\nX-A: a\tb\r\n\r\n", Verdict::more},
        {"head too large", "GET / HTTP/1.1\r\nX-Long: " + QByteArray(300, 'x') + "\r\n\r\n",
         Verdict::headTooLarge},
    };
    for (const Case& c : cases) {
        HttpFraming framing(1000, 256);
        EXPECT_EQ(framing.feed(c.request.constData(), c.request.size()), c.verdict) << c.name;
    }
}

// Heads that parsers may frame differently, however their bytes are split: each is refused
// before its end could reach the HTTP server.
TEST(HttpFramingTest, RefusesAmbiguousLinesHoweverTheyAreSplit) {
    struct Case {
        const char* name;
        QByteArray head;
    };
    const QList<Case> cases = {
        {"folded line", "POST /a HTTP/1.1\r\nX-A: a\r\n Content-Length: 5\r\n\r\n"},
        {"folded with a tab", "POST /a HTTP/1.1\r\nX-A: a\r\n\tContent-Length: 5\r\n\r\n"},
        {"lone CR", "POST /a HTTP/1.1\r\nX-A: a\rContent-Length: 5\r\n\r\n"},
        {"lone LF inside", "POST /a HTTP/1.1\r\nX-A: a\nContent-Length: 5\r\n\r\n"},
        {"head ended by lone LFs", "GET /a HTTP/1.1\nHost: x\n\n"},
        {"space before the colon", "POST /a HTTP/1.1\r\nContent-Length : 5\r\n\r\n"},
        {"NUL in a value", QByteArray("GET /a HTTP/1.1\r\nX-A: a\0b\r\n\r\n", 29)},
        {"request line of four parts", "GET /a HTTP/1.1 x\r\n\r\n"},
        {"request line with two spaces", "GET  /a HTTP/1.1\r\n\r\n"},
        {"unknown version", "GET /a HTTP/2.0\r\n\r\n"},
    };
    for (const Case& c : cases) {
        for (const qsizetype chunk : {qsizetype(1), qsizetype(2), qsizetype(3), c.head.size()}) {
            HttpFraming framing(1000, 4096);
            Verdict verdict = Verdict::more;
            qsizetype at = 0;
            for (; at < c.head.size() && verdict == Verdict::more; at += chunk) {
                verdict =
                    framing.feed(c.head.constData() + at, std::min(chunk, c.head.size() - at));
            }
            EXPECT_EQ(verdict, Verdict::malformed) << c.name << " in chunks of " << chunk;
        }
    }
}

TEST(HttpFramingTest, JudgesAHeadAtTheLimitAlikeHoweverItIsSplit) {
    // Heads of exactly the limit and one byte more, arriving whole or in pieces that split the
    // blank line at every place.
    const auto headOf = [](qsizetype size) {
        QByteArray head = "GET / HTTP/1.1\r\nX-Pad: ";
        head.append(size - head.size(), 'x');
        return head + "\r\n\r\n";
    };
    struct Case {
        qsizetype headBytes;
        Verdict verdict;
    };
    for (const Case& c : {Case{256, Verdict::more}, Case{257, Verdict::headTooLarge}}) {
        const QByteArray request = headOf(c.headBytes);
        for (const qsizetype chunk : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(5),
                                      qsizetype(7), qsizetype(64), request.size()}) {
            HttpFraming framing(1000, 256);
            Verdict verdict = Verdict::more;
            for (qsizetype at = 0; at < request.size() && verdict == Verdict::more; at += chunk) {
                verdict =
                    framing.feed(request.constData() + at, std::min(chunk, request.size() - at));
            }
            EXPECT_EQ(verdict, c.verdict) << c.headBytes << " bytes in chunks of " << chunk;
        }
    }
}

TEST(HttpFramingTest, AsksTheBodyPolicyWithTheRequestLineAndAuthorization) {
    QList<RequestHead> asked;
    const BodyPolicy policy = [&asked](const RequestHead& head, qint64 length) {
        asked.append(head);
        if (length > 100) {
            return BodyCheck::tooLarge;
        }
        return length > 10 ? BodyCheck::needsSession : BodyCheck::fits;
    };
    HttpFraming framing(policy, 4096);
    const QByteArray stream =
        "POST /vault/%76ersions?x=1 HTTP/1.1\r\nauthorization:  Bearer abc \r\n"
        "Content-Length: 5\r\n\r\n12345"
        "GET /devices HTTP/1.1\r\n\r\n"
        "POST http://host/chat/messages HTTP/1.1\r\nContent-Length: 50\r\n\r\n";
    EXPECT_EQ(framing.feed(stream.constData(), stream.size()), Verdict::unauthorized);
    // A head without a body needs no decision.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].method, QByteArray("POST"));
    EXPECT_EQ(asked[0].path, QString("/vault/versions"));
    EXPECT_EQ(asked[0].authorization, QByteArray("Bearer abc"));
    EXPECT_EQ(asked[1].path, QString("/chat/messages"));
    EXPECT_TRUE(asked[1].authorization.isEmpty());

    HttpFraming other(policy, 4096);
    const QByteArray large = "PUT /a HTTP/1.1\r\nContent-Length: 101\r\n\r\n";
    EXPECT_EQ(other.feed(large.constData(), large.size()), Verdict::bodyTooLarge);
}

TEST(HttpFramingTest, TellsWhileAHeadIsIncomplete) {
    HttpFraming framing(1000, 4096);
    const auto feed = [&framing](const QByteArray& bytes) {
        return framing.feed(bytes.constData(), bytes.size());
    };
    EXPECT_FALSE(framing.headInProgress());
    feed("\r\n");
    EXPECT_FALSE(framing.headInProgress());
    feed("POST /a HTTP/1.1\r\nContent-");
    EXPECT_TRUE(framing.headInProgress());
    feed("Length: 3\r\n\r\n12");
    EXPECT_FALSE(framing.headInProgress());
    feed("3");
    EXPECT_FALSE(framing.headInProgress());
    feed("G");
    EXPECT_TRUE(framing.headInProgress());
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

TEST(HttpFramingTest, OffersAHeadToTakeOnlyWhenItStartsTheChunk) {
    // The policy lets the guard take every body; what decides is where the head starts.
    const BodyPolicy take = [](const RequestHead&, qint64) { return BodyCheck::take; };
    const QByteArray upload =
        "POST /vault/versions HTTP/1.1\r\nAuthorization: Bearer t\r\n"
        "X-Forwarded-For: 10.0.0.1, 10.0.0.2\r\nContent-Length: 5\r\n\r\n";
    const QByteArray poll = "GET /vault/latest-version HTTP/1.1\r\n\r\n";
    struct Case {
        const char* name;
        QList<QByteArray> chunks;  // fed one after another, the last one with the upload's head
        bool mayTake;
        Verdict last;
        qint64 headBytes;  // of the last chunk, when taken
    };
    const std::vector<Case> cases = {
        {"head alone", {upload}, true, Verdict::takeBody, upload.size()},
        {"head and part of the body", {upload + "12"}, true, Verdict::takeBody, upload.size()},
        {"blank lines first",
         {"\r\n" + upload + "12345"},
         true,
         Verdict::takeBody,
         upload.size() + 2},
        {"the guard may not take", {upload}, false, Verdict::more, 0},
        {"after another request in the same chunk", {poll + upload}, true, Verdict::more, 0},
        {"after an earlier chunk", {poll, upload}, true, Verdict::takeBody, upload.size()},
        {"the head split across chunks", {upload.left(10), upload.mid(10)}, true, Verdict::more, 0},
    };
    for (const Case& c : cases) {
        HttpFraming framing(take, 4096);
        Verdict verdict = Verdict::more;
        for (const QByteArray& chunk : c.chunks) {
            verdict = framing.feed(chunk.constData(), chunk.size(), c.mayTake);
        }
        EXPECT_EQ(verdict, c.last) << c.name;
        // Taken, the body is still to come whole (the guard reads it past the head); not
        // taken, the framing has followed what of it came with the head.
        const qint64 bodyLeft = verdict == Verdict::takeBody        ? 5
                                : c.chunks.last().endsWith("12345") ? 0
                                : c.chunks.last().endsWith("12")    ? 3
                                                                    : 5;
        EXPECT_EQ(framing.bodyRemaining(), bodyLeft) << c.name;
        if (verdict == Verdict::takeBody) {
            EXPECT_EQ(framing.takenHeadBytes(), c.headBytes) << c.name;
            EXPECT_EQ(framing.takenHead().path, QString("/vault/versions")) << c.name;
            EXPECT_EQ(framing.takenHead().authorization, QByteArray("Bearer t")) << c.name;
            EXPECT_EQ(framing.takenHead().forwardedFor, QByteArray("10.0.0.1, 10.0.0.2")) << c.name;
        }
    }
}

}  // namespace
}  // namespace nimbral::server
