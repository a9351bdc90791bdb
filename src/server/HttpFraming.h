#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace nimbral::server {

// What the guard knows of a request once its head is complete: enough to choose the body limit
// before a byte of the body is buffered.
struct RequestHead {
    QByteArray method;
    QString path;  // decoded as the HTTP server decodes it; empty when the target is not a path
    QByteArray authorization;
    QByteArray forwardedFor;  // X-Forwarded-For, for a request the guard reads itself
};

// Whether a body of the declared length may follow the head. A large body needs the live
// session its endpoint asks for: without it the request is refused before the body is read.
// `take`: it fits, and the guard may read the whole request itself instead of the HTTP server,
// which would copy a vault-sized body several times on the event loop.
enum class BodyCheck { fits, tooLarge, needsSession, take };
using BodyPolicy = std::function<BodyCheck(const RequestHead&, qint64 length)>;

// Follows the request boundaries on one HTTP/1.1 connection, reading only what it must (the
// request line, Content-Length, Transfer-Encoding, Expect, Upgrade, Connection, Authorization),
// so that an oversized request is refused before its body is buffered.
class HttpFraming {
public:
    enum class Verdict {
        more,            // nothing to object to so far
        continueBody,    // a head asked for "100 Continue" and its body fits
        upgrade,         // a WebSocket handshake: the HTTP server hands the connection over
        takeBody,        // a head to take (BodyCheck::take); its body follows
        bodyTooLarge,    // 413
        unauthorized,    // 401: a large body without a live session
        headTooLarge,    // 431
        lengthRequired,  // 411: bodies must declare their length
        malformed,       // 400: ambiguous framing, or any other request that asks to leave HTTP
    };

    HttpFraming(BodyPolicy bodyPolicy, int maxHeadBytes);
    // One limit for every request.
    HttpFraming(qint64 maxBodyBytes, int maxHeadBytes);

    // Takes the connection's next bytes; the first verdict other than `more` ends following
    // (except `continueBody`, after which feeding goes on).
    //
    // With `mayTake`, a head that the body policy lets the guard take ends feeding with
    // `takeBody`, but only when it starts this chunk: then nothing of it has reached the HTTP
    // server yet. takenHead() and takenHeadBytes() tell what it was and where its body starts.
    Verdict feed(const char* data, qint64 size, bool mayTake = false);
    const RequestHead& takenHead() const { return _taken; }
    qint64 takenHeadBytes() const { return _takenHeadBytes; }
    // Whether the taken head asked for "100 Continue".
    bool takenExpectsContinue() const { return _takenExpectsContinue; }

    // The declared length of the latest body, and how many bodies have begun: a new body is
    // timed on its own.
    qint64 bodyLength() const { return _bodyLength; }
    quint64 bodiesBegun() const { return _bodiesBegun; }

    // How many bytes of the current request's body are still to come (0 outside a body).
    qint64 bodyRemaining() const { return _state == State::body ? _bodyRemaining : 0; }
    // Takes `size` bytes of the current body, at most bodyRemaining(), without looking at them.
    void skipBody(qint64 size);

    // Part of a head has arrived and its end has not.
    bool headInProgress() const { return _state == State::head && !_head.isEmpty(); }
    // The method of the last complete head when it is a plain word, else "-" (for the log).
    QByteArray lastMethod() const { return _method; }

private:
    enum class State { head, body, passthrough };

    Verdict finishHead(qsizetype headEnd, bool mayTake);
    void beginBody(qint64 length);
    // Whether every CR and LF of the head's bytes [from, to) is part of a CRLF.
    bool linesEndInCrLf(qsizetype from, qsizetype to) const;

    BodyPolicy _bodyPolicy;
    int _maxHead;
    State _state = State::head;
    QByteArray _head;
    QByteArray _method = "-";
    qint64 _bodyRemaining = 0;
    qint64 _bodyLength = 0;
    quint64 _bodiesBegun = 0;
    RequestHead _taken;
    qint64 _takenHeadBytes = 0;
    bool _takenExpectsContinue = false;
};

// The path of a request target ("/a/b?c" or "http://host/a/b?c") as the HTTP server reads it.
QString requestPath(const QByteArray& target);

}  // namespace nimbral::server
