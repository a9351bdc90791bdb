#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace nimbral::server {

// Follows the request boundaries on one HTTP/1.1 connection, reading only what it must (the
// end of each head, Content-Length, Transfer-Encoding, Expect, Upgrade), so that an oversized
// request is refused before its body is buffered.
class HttpFraming {
public:
    enum class Verdict {
        more,            // nothing to object to so far
        continueBody,    // a head asked for "100 Continue" and its body fits
        upgrade,         // the connection leaves HTTP (WebSocket): stop following it
        bodyTooLarge,    // 413
        headTooLarge,    // 431
        lengthRequired,  // 411: bodies must declare their length
        malformed,       // 400
    };

    HttpFraming(qint64 maxBodyBytes, int maxHeadBytes);

    // Takes the connection's next bytes; the first verdict other than `more` ends following
    // (except `continueBody`, after which feeding goes on).
    Verdict feed(const char* data, qint64 size);

    // The method of the last complete head when it is a plain word, else "-" (for the log).
    QByteArray lastMethod() const { return _method; }

private:
    enum class State { head, body, passthrough };

    Verdict finishHead(qsizetype headEnd);

    qint64 _maxBody;
    int _maxHead;
    State _state = State::head;
    QByteArray _head;
    QByteArray _method = "-";
    qint64 _bodyRemaining = 0;
};

}  // namespace nimbral::server
