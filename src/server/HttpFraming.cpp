#include "server/HttpFraming.h"

#include <QList>
#include <QUrl>

#include <algorithm>

namespace nimbral::server {

namespace {

// Whether a comma-separated header value holds `token` (case-insensitive).
bool hasToken(const QByteArray& value, const QByteArray& token) {
    const QList<QByteArray> parts = value.split(',');
    return std::any_of(parts.begin(), parts.end(), [&token](const QByteArray& part) {
        return part.trimmed().toLower() == token;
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

HttpFraming::Verdict HttpFraming::finishHead(qsizetype headEnd, bool mayTake) {
    const QList<QByteArray> lines = _head.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    RequestHead head;
    head.method = requestLine.value(0);
    _method = "-";
    if (!head.method.isEmpty() && head.method.size() <= 10 &&
        std::all_of(head.method.begin(), head.method.end(),
                    [](char c) { return c >= 'A' && c <= 'Z'; })) {
        _method = head.method;
    }
    head.path = requestPath(requestLine.value(1));
    qint64 length = -1;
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
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = !value.isEmpty();
            for (const char c : value) {
                ok = ok && c >= '0' && c <= '9';
            }
            const qint64 parsed = ok && value.size() <= 18 ? value.toLongLong(&ok) : -1;
            if (!ok || parsed < 0 || (length >= 0 && parsed != length)) {
                return Verdict::malformed;
            }
            length = parsed;
        } else if (name == "transfer-encoding") {
            return Verdict::lengthRequired;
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
    // The HTTP server hands a connection to its WebSocket server exactly when the head has both
    // "Upgrade" and "Connection: upgrade" (or is a CONNECT); it drops any other protocol without
    // an answer. Only a bodiless WebSocket handshake that the WebSocket server will accept may
    // leave HTTP; every other request that asks to is refused here, so that none goes unframed.
    if (hasUpgrade || head.method == "CONNECT") {
        if (upgrade != "websocket" || !connectionUpgrade || head.method != "GET" || length > 0 ||
            !hasKey || !version13 || !hasHost || requestLine.value(2) != "HTTP/1.1") {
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
                    _state = State::body;
                    _bodyRemaining = length;
                    _takenExpectsContinue = expectContinue;
                    _taken = std::move(head);
                    return Verdict::takeBody;
                }
                break;
            case BodyCheck::fits:
                break;
        }
        _state = State::body;
        _bodyRemaining = length;
        return expectContinue ? Verdict::continueBody : Verdict::more;
    }
    return Verdict::more;
}

}  // namespace nimbral::server
