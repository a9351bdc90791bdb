// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/RequestReader.h"

#include <QUrl>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/rfc7230.hpp>

#include <algorithm>

namespace nimbral::server {

namespace http = boost::beast::http;

namespace {

QByteArray bytesOf(boost::beast::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

bool hasToken(boost::beast::string_view list, boost::beast::string_view token) {
    for (const auto& item : http::token_list(list)) {
        if (boost::beast::iequals(item, token)) {
            return true;
        }
    }
    return false;
}

}  // namespace

QByteArray RequestHead::value(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

QString requestPath(const QByteArray& target) {
    return QUrl::fromEncoded(target).path();
}

RequestReader::RequestReader(std::size_t maxHeadBytes, qint64 maxBodyBytes)
    : _maxHead(maxHeadBytes), _maxBody(maxBodyBytes) {}

RequestReader::Verdict RequestReader::read(std::string_view bytes) {
    _consumed = 0;
    const Verdict verdict = scan(bytes);
    if (verdict != Verdict::more) {
        _scanned = 0;
        _blank = 0;
        _lineLength = 0;
        _afterCr = false;
        _started = false;
    }
    return verdict;
}

RequestReader::Verdict RequestReader::scan(std::string_view bytes) {
    // Every line of a head ends in CRLF, and a head ends with an empty line: a lone CR or LF is
    // refused as it arrives, and the parser only ever sees a whole head, so that neither its
    // verdict nor the head's limit depends on how the bytes came in.
    for (; _scanned < bytes.size(); ++_scanned) {
        const char c = bytes[_scanned];
        if (_started && _scanned + 1 - _blank > _maxHead) {
            return Verdict::headTooLarge;
        }
        if (_afterCr) {
            _afterCr = false;
            if (c != '\n') {
                return Verdict::malformed;
            }
            if (_lineLength > 0) {
                _lineLength = 0;
            } else if (!_started) {
                // Empty lines before a request line are skipped (RFC 9112, 2.2), as many as a
                // head may hold.
                _blank = _scanned + 1;
                if (_blank > _maxHead) {
                    return Verdict::headTooLarge;
                }
                continue;
            } else {
                _consumed = _scanned + 1;
                return parse(bytes.substr(_blank, _consumed - _blank));
            }
        } else if (c == '\r') {
            _afterCr = true;
        } else if (c == '\n') {
            return Verdict::malformed;
        } else {
            // A line that starts with a space or a tab continues the line before it (obsolete
            // folding): Beast joins the two, a parser that does not sees another header.
            if (_lineLength == 0 && _started && (c == ' ' || c == '\t')) {
                return Verdict::malformed;
            }
            _started = true;
            ++_lineLength;
        }
    }
    return Verdict::more;
}

RequestReader::Verdict RequestReader::parse(std::string_view headBytes) {
    http::request_parser<http::empty_body> parser;
    parser.eager(false);
    // The head's own limit was kept above; the parser's is only a backstop.
    parser.header_limit(static_cast<std::uint32_t>(2 * _maxHead + 64));
    parser.body_limit(static_cast<std::uint64_t>(_maxBody));
    boost::system::error_code error;
    const std::size_t used =
        parser.put(boost::asio::buffer(headBytes.data(), headBytes.size()), error);
    if (error == http::error::body_limit) {
        return Verdict::bodyTooLarge;
    }
    if (error || !parser.is_header_done() || used != headBytes.size()) {
        return Verdict::malformed;
    }
    return finish(parser);
}

RequestReader::Verdict RequestReader::finish(
    const boost::beast::http::request_parser<boost::beast::http::empty_body>& parser) {
    const auto& message = parser.get();
    RequestHead head;
    head.method = bytesOf(message.method_string());
    head.target = bytesOf(message.target());
    head.path = requestPath(head.target);
    head.version = message.version();
    int lengths = 0;
    bool transferEncoding = false;
    for (const auto& field : message) {
        head.headers.emplace_back(bytesOf(field.name_string()), bytesOf(field.value()));
        if (field.name() == http::field::content_length) {
            // Beast takes equal lengths, repeated or as a list, as one: others take the first,
            // or refuse.
            const auto value = field.value();
            if (++lengths > 1 || value.empty() ||
                !std::all_of(value.begin(), value.end(),
                             [](char c) { return c >= '0' && c <= '9'; })) {
                return Verdict::malformed;
            }
        } else if (field.name() == http::field::transfer_encoding) {
            transferEncoding = true;
        }
    }
    if (head.version != 10 && head.version != 11) {
        return Verdict::malformed;
    }
    if (transferEncoding) {
        return Verdict::lengthRequired;
    }
    // A tunnel leaves HTTP.
    if (message.method() == http::verb::connect) {
        return Verdict::malformed;
    }
    const auto length = parser.content_length();
    head.length = length ? static_cast<qint64>(*length) : 0;
    head.keepAlive = message.keep_alive();
    head.expectsContinue = boost::beast::iequals(message[http::field::expect], "100-continue");
    if (message.find(http::field::upgrade) != message.end()) {
        // Only a whole WebSocket handshake leaves HTTP; any other request that asks to is
        // refused rather than left to guess where the next request starts.
        head.webSocket = message.method() == http::verb::get && head.version == 11 &&
                         hasToken(message[http::field::connection], "upgrade") &&
                         hasToken(message[http::field::upgrade], "websocket") &&
                         message.find(http::field::host) != message.end() &&
                         !message[http::field::sec_websocket_key].empty() &&
                         message[http::field::sec_websocket_version] == "13" && !length;
        if (!head.webSocket) {
            return Verdict::malformed;
        }
    }
    _head = std::move(head);
    return Verdict::head;
}

}  // namespace nimbral::server
