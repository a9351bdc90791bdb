// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/RequestReader.h"

#include <QByteArray>
#include <QList>

#include <algorithm>

#include <gtest/gtest.h>

namespace nimbral::server {
namespace {

using Verdict = RequestReader::Verdict;

// Feeds `bytes` as a connection delivers them, `chunk` bytes at a time, dropping what the reader
// consumed, until the first verdict other than `more`; `rest` keeps what follows a head.
Verdict readIn(RequestReader& reader, const QByteArray& bytes, qsizetype chunk,
               QByteArray* rest = nullptr) {
    // Holds the bytes not yet consumed. The reader sees them again from the start on each call,
    // with the new chunk at the end.
    QByteArray buffered;
    // chunk must be at least 1, or the loop would not advance. The last piece may be shorter, as
    // mid() stops at the end of bytes.
    for (qsizetype at = 0; at < bytes.size(); at += chunk) {
        buffered += bytes.mid(at, chunk);
        const Verdict verdict =
            reader.read(std::string_view(buffered.constData(), std::size_t(buffered.size())));
        buffered.remove(0, qsizetype(reader.consumed()));
        if (verdict != Verdict::more) {
            // Bytes after the head may already be in buffered or still undelivered, so both parts
            // are joined; mid() past the end adds nothing.
            if (rest) {
                *rest = buffered + bytes.mid(at + chunk);
            }
            return verdict;
        }
    }
    // Reached when the input ran out before the reader could decide, and also for empty input.
    return Verdict::more;
}

// No row sends a body, so each verdict must come from the head alone, before a connection would
// take in any of the body.
TEST(RequestReaderTest, JudgesEachHeadByItsDeclaredFraming) {
    struct Case {
        const char* name;
        QByteArray request;
        Verdict verdict;
        // Compared only in rows whose verdict is head; in the others it has no effect.
        bool webSocket = false;
    };
    // Ends with the blank line that closes a head, so a row must put its own headers in front of
    // it.
    const QByteArray handshake =
        "Host: x\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: "
        "13\r\n\r\n";
    // The absurd length has twenty digits and does not fit in 64 bits, so it is malformed rather
    // than too large. Chunked alone asks for a length, but chunked together with a length is
    // malformed, in either order, and so are two lengths even when they agree. The h2c row with
    // 5000 bytes shows that the size verdict wins over the refused upgrade.
    const QList<Case> cases = {
        {"small body", "POST /a HTTP/1.1\r\nContent-Length: 100\r\n\r\n", Verdict::head},
        {"body at the limit", "POST /a HTTP/1.1\r\ncontent-length: 1000\r\n\r\n", Verdict::head},
        {"body over the limit", "POST /a HTTP/1.1\r\nContent-Length: 1001\r\n\r\n",
         Verdict::bodyTooLarge},
        {"absurd length", "POST /a HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
         Verdict::malformed},
        {"signed length", "POST /a HTTP/1.1\r\nContent-Length: +5\r\n\r\n", Verdict::malformed},
        {"two lengths that differ",
         "POST /a HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", Verdict::malformed},
        {"chunked body", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
         Verdict::lengthRequired},
        {"another transfer coding", "POST /a HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n",
         Verdict::lengthRequired},
        {"websocket upgrade",
         "GET /chat/ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + handshake,
         Verdict::head, true},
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
         Verdict::head, true},
        // Any other request that asks to leave HTTP is refused rather than left unframed.
        {"other protocol upgrade with a large body",
         "POST /a HTTP/1.1\r\nUpgrade: h2c\r\nContent-Length: 5000\r\n\r\n", Verdict::bodyTooLarge},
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
        {"a list of equal lengths", "POST /a HTTP/1.1\r\nContent-Length: 5, 5\r\n\r\n",
         Verdict::malformed},
        {"chunked with a length",
         "POST /a HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n",
         Verdict::malformed},
        {"a length after chunked",
         "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n",
         Verdict::malformed},
        {"tab in a value", "GET / HTTP/1.1\r\nX-A: a\tb\r\n\r\n", Verdict::head},
        {"head too large", "GET / HTTP/1.1\r\nX-Long: " + QByteArray(300, 'x') + "\r\n\r\n",
         Verdict::headTooLarge},
    };
    for (const Case& c : cases) {
        // A new reader for each row, so no state carries over from a refused head. The head may
        // have 256 bytes and the body 1000, which is why 1000 passes and 1001 does not.
        RequestReader reader(256, 1000);
        EXPECT_EQ(readIn(reader, c.request, c.request.size()), c.verdict) << c.name;
        if (c.verdict == Verdict::head) {
            EXPECT_EQ(reader.head().webSocket, c.webSocket) << c.name;
            // The rows end with their head, so all of it must be consumed; a smaller count would
            // leave bytes to be read as the next request.
            EXPECT_EQ(reader.consumed(), std::size_t(c.request.size())) << c.name;
        }
    }
}

// Heads that parsers may frame differently, however their bytes are split: each is refused.
TEST(RequestReaderTest, RefusesAmbiguousLinesHoweverTheyAreSplit) {
    struct Case {
        const char* name;
        QByteArray head;
    };
    // In the folded rows one parser would see a body of 5 bytes and another only a longer X-A
    // value. The NUL row gives its length because a plain C string would end at the NUL: 17 bytes
    // of request line, 10 of header and 2 for the blank line make 29.
    const QList<Case> cases = {
        {"folded line", "POST /a HTTP/1.1\r\nX-A: a\r\n Content-Length: 5\r\n\r\n"},
        {"folded with a tab", "POST /a HTTP/1.1\r\nX-A: a\r\n\tContent-Length: 5\r\n\r\n"},
        {"folded first line", "POST /a HTTP/1.1\r\n X-A: a\r\nContent-Length: 5\r\n\r\n"},
        {"lone CR", "POST /a HTTP/1.1\r\nX-A: a\rContent-Length: 5\r\n\r\n"},
        {"lone LF inside", "POST /a HTTP/1.1\r\nX-A: a\nContent-Length: 5\r\n\r\n"},
        {"head ended by lone LFs", "GET /a HTTP/1.1\nHost: x\n\n"},
        {"space before the colon", "POST /a HTTP/1.1\r\nContent-Length : 5\r\n\r\n"},
        {"NUL in a value", QByteArray("GET /a HTTP/1.1\r\nX-A: a\0b\r\n\r\n", 29)},
        {"request line of four parts", "GET /a HTTP/1.1 x\r\n\r\n"},
        {"request line with two spaces", "GET  /a HTTP/1.1\r\n\r\n"},
        {"unknown version", "GET /a HTTP/2.0\r\n\r\n"},
        {"a minor version beyond 1.1", "GET /a HTTP/1.2\r\n\r\n"},
    };
    for (const Case& c : cases) {
        // Chunks of 1 to 3 bytes part CR from LF and a line end from the space or tab after it at
        // different places, so the reader cannot rely on seeing them together.
        for (const qsizetype chunk : {qsizetype(1), qsizetype(2), qsizetype(3), c.head.size()}) {
            // The limit is far above the length of these heads, so a refusal cannot come from
            // their size.
            RequestReader reader(4096, 1000);
            // readIn stops at the first verdict, so a head may be refused before its last byte has
            // arrived.
            EXPECT_EQ(readIn(reader, c.head, chunk), Verdict::malformed)
                << c.name << " in chunks of " << chunk;
        }
    }
}

TEST(RequestReaderTest, JudgesAHeadAtTheLimitAlikeHoweverItIsSplit) {
    // Builds a head of exactly size bytes, blank line included. For 256, the start takes 23 bytes
    // and the closing CRLFs 4, so 229 x are added. A size below 27 would leave no room for them.
    const auto headOf = [](qsizetype size) {
        QByteArray head = "GET / HTTP/1.1\r\nX-Pad: ";
        head.append(size - head.size() - 4, 'x');
        return head + "\r\n\r\n";
    };
    struct Case {
        qsizetype headBytes;
        Verdict verdict;
    };
    // The limit is inclusive: a head of 256 bytes is still accepted, one of 257 is not.
    for (const Case& c : {Case{256, Verdict::head}, Case{257, Verdict::headTooLarge}}) {
        const QByteArray request = headOf(c.headBytes);
        ASSERT_EQ(request.size(), c.headBytes);
        // 64 divides 256, so the fourth chunk ends exactly at the limit: with a complete head in
        // the first case, and with one that lacks only its last LF in the second.
        for (const qsizetype chunk : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(5),
                                      qsizetype(7), qsizetype(64), request.size()}) {
            RequestReader reader(256, 1000);
            EXPECT_EQ(readIn(reader, request, chunk), c.verdict)
                << c.headBytes << " bytes in chunks of " << chunk;
        }
    }
}

TEST(RequestReaderTest, TellsWhatTheHeadSaysAndWhereItEnds) {
    // One reader serves every head in this test, as on a connection that is kept open, so anything
    // left from an earlier head would show.
    RequestReader reader(4096, 1000);
    QByteArray rest;
    // Two blank lines come before the request and must be skipped. The header name is in lower
    // case, its value has extra spaces on both sides, and %76 is an encoded v, so the checks below
    // cover matching, trimming and decoding.
    const QByteArray stream =
        "\r\n\r\nPOST /vault/%76ersions?x=1 HTTP/1.1\r\nauthorization:  Bearer abc \r\n"
        "Content-Length: 5\r\nExpect: 100-continue\r\n\r\n12345";
    // In single bytes, the whole body is still undelivered when the verdict falls; in one piece,
    // it is already buffered. Either way rest must be the same.
    for (const qsizetype chunk : {qsizetype(1), qsizetype(7), stream.size()}) {
        ASSERT_EQ(readIn(reader, stream, chunk, &rest), Verdict::head) << chunk;
        const RequestHead& head = reader.head();
        EXPECT_EQ(head.method, QByteArray("POST"));
        // target keeps the bytes as they were sent, while path is decoded and has no query; code
        // that compares routes needs the second form.
        EXPECT_EQ(head.target, QByteArray("/vault/%76ersions?x=1"));
        EXPECT_EQ(head.path, QString("/vault/versions"));
        EXPECT_EQ(head.value("Authorization"), QByteArray("Bearer abc"));
        EXPECT_EQ(head.length, 5);
        EXPECT_TRUE(head.expectsContinue);
        EXPECT_TRUE(head.keepAlive);
        EXPECT_EQ(rest, QByteArray("12345")) << chunk;
    }

    struct Case {
        QByteArray head;
        QString path;
        bool keepAlive;
    };
    // A full URL as target is cut down to its path, and the asterisk stays as it is. HTTP/1.1
    // keeps the connection unless told to close it; HTTP/1.0 closes it unless asked to keep it.
    const QList<Case> cases = {
        {"GET http://host/chat/messages HTTP/1.1\r\n\r\n", "/chat/messages", true},
        {"GET /a HTTP/1.1\r\nConnection: close\r\n\r\n", "/a", false},
        {"GET /a HTTP/1.0\r\n\r\n", "/a", false},
        {"GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "/a", true},
        {"OPTIONS * HTTP/1.1\r\n\r\n", "*", true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(readIn(reader, c.head, c.head.size()), Verdict::head) << c.head.toStdString();
        EXPECT_EQ(reader.head().path, c.path) << c.head.toStdString();
        EXPECT_EQ(reader.head().keepAlive, c.keepAlive) << c.head.toStdString();
        // The stream above declared 5 bytes; a length left over from it would make the reader's
        // user wait for a body that never comes.
        EXPECT_EQ(reader.head().length, 0);
    }
}

TEST(RequestReaderTest, TellsWhileAHeadIsIncomplete) {
    RequestReader reader(4096, 1000);
    // Drops nothing between calls, unlike readIn, so each call that continues a head repeats the
    // earlier bytes.
    const auto read = [&reader](const QByteArray& bytes) {
        return reader.read(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    };
    EXPECT_FALSE(reader.headStarted());
    EXPECT_EQ(read("\r\n"), Verdict::more);
    EXPECT_FALSE(reader.headStarted());
    // The lone CR may still become another blank line, so it does not count as the start of a
    // head.
    EXPECT_EQ(read("\r\n\r"), Verdict::more);
    EXPECT_FALSE(reader.headStarted());
    EXPECT_EQ(read("\r\n\r\nPOST /a HTTP/1.1\r\nContent-"), Verdict::more);
    EXPECT_TRUE(reader.headStarted());
    EXPECT_EQ(read("\r\n\r\nPOST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\n"), Verdict::head);
    // The count includes the skipped blank lines: 4 bytes for them, 18 for the request line, 19
    // for the length header and 2 for the closing blank line.
    EXPECT_EQ(reader.consumed(), 43u);
    EXPECT_FALSE(reader.headStarted());
    // Once a head is complete the next call begins a new one, and a single letter is enough to
    // start it.
    EXPECT_EQ(read("G"), Verdict::more);
    EXPECT_TRUE(reader.headStarted());
}

}  // namespace
}  // namespace nimbral::server
