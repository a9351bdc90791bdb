// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "server/Routes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <cstddef>
#include <string_view>

namespace nimbral::server {

// What the transport knows of a request once its head is complete: enough to choose the body
// limit before a byte of the body is read, and to build the request afterwards.
struct RequestHead {
    QByteArray method;
    QByteArray target;
    QString path;  // of the target, decoded
    Request::Headers headers;
    unsigned version = 11;  // 10 or 11
    bool keepAlive = true;
    qint64 length = 0;  // the body's declared length
    bool expectsContinue = false;
    bool webSocket = false;  // a complete WebSocket handshake

    // The first header of this name (any case), empty when there is none.
    QByteArray value(QByteArrayView name) const;
};

// Whether a body of the declared length may follow the head. A large body needs the live
// session its endpoint asks for: without it the request is refused before the body is read.
enum class BodyCheck { fits, tooLarge, needsSession };

// Reads the request heads of one HTTP/1.1 connection. Boost.Beast's parser decides where a head
// ends and what it says; on top of it, whatever another parser on the way (a proxy) could frame
// differently is refused: obsolete line folding, more than one Content-Length or a list of them,
// Transfer-Encoding (bodies must declare their length), tunnels, and any upgrade other than a
// complete WebSocket handshake. Lone CRs and LFs, names that are not tokens, control characters
// in values and odd request lines are the parser's own refusals.
class RequestReader {
public:
    enum class Verdict {
        more,            // the head has not ended yet
        head,            // head() holds it
        headTooLarge,    // 431
        lengthRequired,  // 411
        bodyTooLarge,    // 413: over the largest body of any endpoint
        malformed,       // 400
    };

    RequestReader(std::size_t maxHeadBytes, qint64 maxBodyBytes);

    // Reads the head at the front of `bytes`, which start where the previous request ended and
    // hold what has arrived since (more each call, until a verdict other than `more`). With
    // `head`, consumed() tells how much of the front it took (with empty lines before it).
    Verdict read(std::string_view bytes);
    std::size_t consumed() const { return _consumed; }
    const RequestHead& head() const { return _head; }
    // Whether part of a head has arrived.
    bool headStarted() const { return _started; }

private:
    Verdict scan(std::string_view bytes);
    Verdict parse(std::string_view headBytes);
    Verdict finish(
        const boost::beast::http::request_parser<boost::beast::http::empty_body>& parser);

    std::size_t _maxHead;
    qint64 _maxBody;
    std::size_t _consumed = 0;
    // How far the bytes of the current head have been looked at, and what was found there.
    std::size_t _scanned = 0;
    std::size_t _blank = 0;
    std::size_t _lineLength = 0;
    bool _afterCr = false;
    bool _started = false;
    RequestHead _head;
};

// The path of a request target ("/a/b?c" or "http://host/a/b?c"), decoded.
QString requestPath(const QByteArray& target);

}  // namespace nimbral::server
