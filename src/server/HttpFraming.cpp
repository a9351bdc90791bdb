#include "server/HttpFraming.h"

#include <QList>

#include <algorithm>

namespace nimbral::server {

HttpFraming::HttpFraming(qint64 maxBodyBytes, int maxHeadBytes)
    : _maxBody(maxBodyBytes), _maxHead(maxHeadBytes) {}

HttpFraming::Verdict HttpFraming::feed(const char* data, qint64 size) {
    Verdict pending = Verdict::more;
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
            if (_head.size() > _maxHead) {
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
        const Verdict verdict = finishHead(end);
        _head.clear();
        if (verdict == Verdict::continueBody) {
            pending = verdict;
        } else if (verdict != Verdict::more) {
            return verdict;
        }
    }
    return pending;
}

HttpFraming::Verdict HttpFraming::finishHead(qsizetype headEnd) {
    const QList<QByteArray> lines = _head.left(headEnd).split('\n');
    const QByteArray method = lines.value(0).split(' ').value(0);
    _method = "-";
    if (!method.isEmpty() && method.size() <= 10 &&
        std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
        _method = method;
    }
    qint64 length = -1;
    bool expectContinue = false;
    bool upgrade = false;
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
            // Only WebSocket leaves HTTP here; any other protocol is refused by the server and
            // its request stays under the body limit.
            upgrade = value.toLower() == "websocket";
        }
    }
    if (upgrade) {
        if (length > 0) {
            return Verdict::malformed;
        }
        _state = State::passthrough;
        return Verdict::upgrade;
    }
    if (length > _maxBody) {
        return Verdict::bodyTooLarge;
    }
    if (length > 0) {
        _state = State::body;
        _bodyRemaining = length;
        return expectContinue ? Verdict::continueBody : Verdict::more;
    }
    return Verdict::more;
}

}  // namespace nimbral::server
