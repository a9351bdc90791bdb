#include "server/HttpFraming.h"

#include <QList>
#include <QUrl>

#include <algorithm>
#include <string_view>

namespace nimbral::server {

namespace {

// Whether a comma-separated header value holds `token` (case-insensitive).
bool hasToken(const QByteArray& value, const QByteArray& token) {
    const QList<QByteArray> parts = value.split(',');
    return std::any_of(parts.begin(), parts.end(), [&token](const QByteArray& part) {
        return part.trimmed().toLower() == token;
    });
}

// RFC 9110's token characters: what a method and a header name consist of.
bool isToken(const QByteArray& text) {
    static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               extra.find(c) != std::string_view::npos;
    });
}

// Control characters other than a tab, which no parser reads alike.
bool hasControl(const QByteArray& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t') || byte == 0x7f;
    });
}

}  // namespace

QString requestPath(const QByteArray& target) {
    return QUrl::fromEncoded(target).path();
}

HttpFraming::HttpFraming(BodyPolicy bodyPolicy, int maxHeadBytes)
    : _bodyPolicy(std::move(bodyPolicy)), _maxHead(maxHeadBytes) {}

HttpFraming::HttpFraming(qint64 maxBodyBytes, int maxHeadBytes)
    : HttpFraming(
          [maxBodyBytes](const RequestHead&, qint64 length) {
              return length > maxBodyBytes ? BodyCheck::tooLarge : BodyCheck::fits;
          },
          maxHeadBytes) {}

void HttpFraming::skipBody(qint64 size) {
    Q_ASSERT(size <= bodyRemaining());
    _bodyRemaining -= std::min(size, bodyRemaining());
    if (_state == State::body && _bodyRemaining == 0) {
        _state = State::head;
    }
}

HttpFraming::Verdict HttpFraming::feed(const char* data, qint64 size, bool mayTake) {
    Verdict pending = Verdict::more;
    const char* const chunk = data;
    while (size > 0) {
        if (_state == State::passthrough) {
            return Verdict::upgrade;
        }
        if (_state == State::body) {
            const qint64 taken = std::min(size, _bodyRemaining);
            _bodyRemaining -= taken;
            data += taken;
            size -= taken;
            if (_bodyRemaining == 0) {
                _state = State::head;
            }
            continue;
        }
        // Head: collect up to the blank line. Empty lines before a request line are allowed.
        // Only a head that starts this chunk may be taken: the HTTP server has read everything
        // before it.
        const bool startsChunk = _head.isEmpty() && data == chunk;
        if (_head.isEmpty()) {
            while (size > 0 && (*data == '\r' || *data == '\n')) {
                ++data;
                --size;
            }
            if (size == 0) {
                break;
            }
        }
        const qsizetype before = _head.size();
        const qint64 room = std::min<qint64>(size, _maxHead + 4 - before);
        _head.append(data, static_cast<qsizetype>(room));
        const qsizetype end = _head.indexOf("\r\n\r\n", std::max<qsizetype>(0, before - 3));
        // A lone CR or LF ends a line for some parsers and not for others (the HTTP server's
        // own among the former): refused as the bytes arrive, before the HTTP server could see
        // a head end that this framing does not.
        if (!linesEndInCrLf(before, end < 0 ? _head.size() : end + 4)) {
            return Verdict::malformed;
        }
        if (end < 0) {
            // Up to three bytes of the blank line may already be here: a head at the limit is
            // refused only once it cannot end within it, however the bytes were split.
            if (_head.size() > _maxHead + 3) {
                return Verdict::headTooLarge;
            }
            data += room;
            size -= room;
            continue;
        }
        // The rest of this chunk after the head belongs to the body or the next request.
        const qint64 usedOfChunk = end + 4 - before;
        data += usedOfChunk;
        size -= usedOfChunk;
        const Verdict verdict = finishHead(end, mayTake && startsChunk);
        _head.clear();
        if (verdict == Verdict::takeBody) {
            _takenHeadBytes = data - chunk;
            return verdict;
        }
        if (verdict == Verdict::continueBody) {
            pending = verdict;
        } else if (verdict != Verdict::more) {
            return verdict;
        }
    }
    return pending;
}

void HttpFraming::beginBody(qint64 length) {
    _state = State::body;
    _bodyRemaining = length;
    _bodyLength = length;
    ++_bodiesBegun;
}

bool HttpFraming::linesEndInCrLf(qsizetype from, qsizetype to) const {
    for (qsizetype i = std::max<qsizetype>(0, from - 1); i < to; ++i) {
        if (_head[i] == '\n' && (i == 0 || _head[i - 1] != '\r')) {
            return false;
        }
        // A CR at the end waits for the byte after it.
        if (_head[i] == '\r' && i + 1 < to && _head[i + 1] != '\n') {
            return false;
        }
    }
    return true;
}

HttpFraming::Verdict HttpFraming::finishHead(qsizetype headEnd, bool mayTake) {
    // Every line ends in CRLF (linesEndInCrLf): split at the LFs, the CRs dropped.
    QList<QByteArray> lines = _head.left(headEnd).split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
    }
    const QList<QByteArray> requestLine = lines.value(0).split(' ');
    RequestHead head;
    head.method = requestLine.value(0);
    _method = "-";
    if (!head.method.isEmpty() && head.method.size() <= 10 &&
        std::all_of(head.method.begin(), head.method.end(),
                    [](char c) { return c >= 'A' && c <= 'Z'; })) {
        _method = head.method;
    }
    // Exactly "METHOD SP target SP version": anything looser is read differently elsewhere.
    const QByteArray& target = requestLine.value(1);
    const QByteArray& version = requestLine.value(2);
    if (requestLine.size() != 3 || !isToken(head.method) || target.isEmpty() ||
        hasControl(target) || (version != "HTTP/1.1" && version != "HTTP/1.0")) {
        return Verdict::malformed;
    }
    head.path = requestPath(target);
    qint64 length = -1;
    bool chunked = false;
    bool expectContinue = false;
    bool hasUpgrade = false;
    QByteArray upgrade;
    bool connectionUpgrade = false;
    bool hasKey = false;
    bool version13 = false;
    bool hasHost = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            return Verdict::malformed;
        }
        // A name is a bare token: no space before the colon, and no line that starts with
        // whitespace (an obsolete folding, the rest of the line before it to some parsers).
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (!isToken(name) || hasControl(value)) {
            return Verdict::malformed;
        }
        if (name == "content-length") {
            bool ok = !value.isEmpty();
            for (const char c : value) {
                ok = ok && c >= '0' && c <= '9';
            }
            const qint64 parsed = ok && value.size() <= 18 ? value.toLongLong(&ok) : -1;
            // A second length, even an equal one, is a framing some parsers take apart.
            if (!ok || parsed < 0 || length >= 0) {
                return Verdict::malformed;
            }
            length = parsed;
        } else if (name == "transfer-encoding") {
            chunked = true;
        } else if (name == "expect") {
            expectContinue = value.toLower() == "100-continue";
        } else if (name == "upgrade") {
            hasUpgrade = true;
            upgrade = value.toLower();
        } else if (name == "connection") {
            connectionUpgrade = connectionUpgrade || hasToken(value, "upgrade");
        } else if (name == "authorization") {
            head.authorization = value;
        } else if (name == "x-forwarded-for") {
            head.forwardedFor = value;
        } else if (name == "host") {
            hasHost = !value.isEmpty();
        } else if (name == "sec-websocket-key") {
            hasKey = !value.isEmpty();
        } else if (name == "sec-websocket-version") {
            version13 = value == "13";
        }
    }
    if (chunked) {
        // With a length too, the two parsers could each pick another one.
        return length >= 0 ? Verdict::malformed : Verdict::lengthRequired;
    }
    // The HTTP server hands a connection to its WebSocket server exactly when the head has both
    // "Upgrade" and "Connection: upgrade" (or is a CONNECT); it drops any other protocol without
    // an answer. Only a bodiless WebSocket handshake that the WebSocket server will accept may
    // leave HTTP; every other request that asks to is refused here, so that none goes unframed.
    if (hasUpgrade || head.method == "CONNECT") {
        if (upgrade != "websocket" || !connectionUpgrade || head.method != "GET" || length > 0 ||
            !hasKey || !version13 || !hasHost || version != "HTTP/1.1") {
            return Verdict::malformed;
        }
        _state = State::passthrough;
        return Verdict::upgrade;
    }
    if (length > 0) {
        switch (_bodyPolicy(head, length)) {
            case BodyCheck::tooLarge:
                return Verdict::bodyTooLarge;
            case BodyCheck::needsSession:
                return Verdict::unauthorized;
            case BodyCheck::take:
                if (mayTake) {
                    beginBody(length);
                    _takenExpectsContinue = expectContinue;
                    _taken = std::move(head);
                    return Verdict::takeBody;
                }
                break;
            case BodyCheck::fits:
                break;
        }
        beginBody(length);
        return expectContinue ? Verdict::continueBody : Verdict::more;
    }
    return Verdict::more;
}

}  // namespace nimbral::server
