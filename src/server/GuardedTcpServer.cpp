#include "server/GuardedTcpServer.h"

#include "server/ClientAddress.h"
#include "server/Log.h"

#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>

namespace nimbral::server {

namespace {

struct Refusal {
    int status;
    const char* reason;
    const char* code;
    const char* message;
};

Refusal refusalFor(HttpFraming::Verdict verdict) {
    switch (verdict) {
        case HttpFraming::Verdict::bodyTooLarge:
            return {413, "Payload Too Large", "PAYLOAD_TOO_LARGE",
                    "The request body exceeds the limit of its endpoint."};
        case HttpFraming::Verdict::unauthorized:
            return {401, "Unauthorized", "UNAUTHORIZED",
                    "The session is missing, expired or ended."};
        case HttpFraming::Verdict::headTooLarge:
            return {431, "Request Header Fields Too Large", "HEADERS_TOO_LARGE",
                    "The request head is too large."};
        case HttpFraming::Verdict::lengthRequired:
            return {411, "Length Required", "LENGTH_REQUIRED",
                    "Request bodies must be sent with a Content-Length."};
        default:
            return {400, "Bad Request", "INVALID_REQUEST", "The request is not valid HTTP."};
    }
}

constexpr Refusal headTimeout = {408, "Request Timeout", "REQUEST_TIMEOUT",
                                 "The request head took too long."};
constexpr Refusal bodyTimeout = {408, "Request Timeout", "REQUEST_TIMEOUT",
                                 "The request body took too long."};
constexpr Refusal overloaded = {503, "Service Unavailable", "TOO_MANY_CONNECTIONS",
                                "Too many open connections."};

QByteArray answerFor(const Refusal& refusal) {
    const QByteArray body =
        QByteArray("{\"error\":\"") + refusal.code + "\",\"message\":\"" + refusal.message + "\"}";
    return QByteArray("HTTP/1.1 ") + QByteArray::number(refusal.status) + ' ' + refusal.reason +
           "\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Sends the answer and closes at once (nothing has been read); a peer that does not take it
// loses the connection soon after.
void closeWith(QTcpSocket* socket, const Refusal& refusal) {
    socket->write(answerFor(refusal));
    socket->disconnectFromHost();
    QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
}

// Filling a fresh vault-sized buffer costs the event loop a page fault every 4 KiB, which
// takes longer than copying the bytes; in 2 MiB pages it is a few hundred faults per 64 MiB.
// Asked for the part of the buffer from `from` on, once a body has proved large by what has
// arrived: a client that trickles bytes would otherwise hold a 2 MiB page per connection for a
// few bytes. Only a hint: without transparent huge pages nothing changes.
constexpr qsizetype largePagesAfterBytes = 4 * 1024 * 1024;

void preferLargePages(QByteArray& buffer, qsizetype from) {
#ifdef MADV_HUGEPAGE
    constexpr quintptr large = 2 * 1024 * 1024;
    const auto begin = reinterpret_cast<quintptr>(buffer.data()) + quintptr(from);
    const quintptr first = (begin + large - 1) & ~(large - 1);
    const quintptr end =
        (reinterpret_cast<quintptr>(buffer.data()) + quintptr(buffer.capacity())) & ~(large - 1);
    if (end > first) {
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
#else
    Q_UNUSED(buffer);
    Q_UNUSED(from);
#endif
}

}  // namespace

// Watches one connection from its first byte until it closes or leaves HTTP.
class ConnectionGuard : public QObject {
public:
    ConnectionGuard(QTcpSocket* socket, const ConnectionLimits& limits, GuardedTcpServer* server,
                    QString key, std::string address)
        : QObject(socket),
          _server(server),
          _key(std::move(key)),
          _address(std::move(address)),
          _socket(socket),
          _framing(limits.bodyPolicy, limits.maxHeadBytes),
          _drainBytes(limits.drainBytes),
          _bodyTimeoutMs(limits.bodyTimeoutMs),
          _minBodyRate(limits.minBodyBytesPerSecond),
          _logRejections(limits.logRejections),
          _takeRequest(limits.takeRequest) {
        _idle.setSingleShot(true);
        _idle.setInterval(limits.idleTimeoutMs);
        QObject::connect(&_idle, &QTimer::timeout, this, [this, pending = limits.answerPending] {
            // A sign-in waiting for its turn at Argon2id is not an idle client.
            if (pending && pending(_socket)) {
                _idle.start();
                return;
            }
            _socket->abort();
            // Also reclaims connections that Qt's server stopped serving without closing them;
            // a handshake in progress belongs to the WebSocket server, which cleans up itself.
            if (!_awaitingUpgrade) {
                _socket->deleteLater();
            }
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            if (!_upgraded) {
                _idle.start();
            }
        });
        _idle.start();

        // The first head is due from the moment the connection opens.
        _headDeadline.setSingleShot(true);
        _headDeadline.setInterval(limits.headTimeoutMs);
        QObject::connect(&_headDeadline, &QTimer::timeout, this, [this] { refuse(headTimeout); });
        _headDeadline.start();

        _bodyDeadline.setSingleShot(true);
        QObject::connect(&_bodyDeadline, &QTimer::timeout, this, [this] { refuse(bodyTimeout); });

        // Connected before the HTTP server sees the socket, so the guard reads every chunk first.
        _reading = QObject::connect(socket, &QTcpSocket::readyRead, this, [this] { follow(); });
    }

    // From here on the guard gives the slot back when the connection ends.
    void start() { watchEnd(_socket); }

    // The guard lives as long as its socket: at the latest, the slot comes back with it.
    ~ConnectionGuard() override { releaseSlot(); }

    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

    // Called once the HTTP server has had its turn at the socket's readyRead: what it left
    // unread, the guard has already followed.
    void afterServerRead() { _followed = _socket->isOpen() ? _socket->bytesAvailable() : 0; }

    void upgraded(QWebSocket* webSocket) {
        _upgraded = true;
        _idle.stop();
        _headDeadline.stop();
        // Whoever owns the WebSocket decides when the TCP socket goes, possibly never: its end
        // is the connection's end.
        if (webSocket) {
            QObject::connect(webSocket, &QObject::destroyed, this, [this] { releaseSlot(); });
            QObject::connect(webSocket, &QWebSocket::disconnected, this, [this] { releaseSlot(); });
        }
    }

private:
    // Gives the slot back once the connection has ended, whichever way it ends: closed by
    // either side, aborted, failed, or after it left HTTP.
    void watchEnd(QTcpSocket* socket) {
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            releaseSlot();
            return;
        }
        QObject::connect(socket, &QAbstractSocket::stateChanged, this,
                         [this](QAbstractSocket::SocketState state) {
                             if (state == QAbstractSocket::UnconnectedState) {
                                 releaseSlot();
                             }
                         });
    }

    void releaseSlot() {
        if (std::exchange(_released, true)) {
            return;
        }
        if (_server) {
            _server->forget(_key, this, _address);
        }
    }

    // The socket's readyRead came before the HTTP server's turn. The bytes waiting are what the
    // HTTP server left unread last time (it reads a request up to its end and asks again for
    // the rest), then what has just arrived: only the latter is new to the framing.
    void follow() {
        _idle.start();
        for (;;) {
            if (_taken && !readTakenBody()) {
                return;
            }
            const qint64 available = _socket->isOpen() ? _socket->bytesAvailable() : 0;
            const qint64 fresh = available - std::min(_followed, available);
            _followed = available;
            if (fresh <= 0) {
                return;
            }
            HttpFraming::Verdict verdict = HttpFraming::Verdict::more;
            if (fresh <= _framing.bodyRemaining()) {
                // Only body bytes: counted, not copied. A vault upload is tens of megabytes, and
                // copying it here once more costs the event loop as much as the HTTP server's
                // own reading.
                _framing.skipBody(fresh);
            } else {
                // Peeked, not read: the HTTP server reads the same bytes right after this. A
                // request may be taken only when nothing waits before it.
                const QByteArray waiting = _socket->peek(available);
                verdict = _framing.feed(waiting.constData() + (available - fresh), fresh,
                                        _takeRequest && fresh == available);
            }
            if (!_framing.headInProgress()) {
                _headDeadline.stop();
            } else if (!_headDeadline.isActive()) {
                _headDeadline.start();
            }
            timeBody();
            switch (verdict) {
                case HttpFraming::Verdict::more:
                    return;
                case HttpFraming::Verdict::continueBody:
                    _socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                    return;
                case HttpFraming::Verdict::takeBody:
                    startTaking();
                    continue;
                case HttpFraming::Verdict::upgrade:
                    // The rest is the WebSocket server's to read. The idle timer stays on until
                    // the handshake has actually been accepted (upgraded()).
                    QObject::disconnect(_reading);
                    _awaitingUpgrade = true;
                    // The HTTP server drops every connection of the socket's signals when it
                    // hands the socket on, ours too: watch again once it has.
                    QTimer::singleShot(0, this, [this] { watchEnd(_socket); });
                    return;
                default:
                    refuse(refusalFor(verdict));
                    return;
            }
        }
    }

    // The head starts the bytes waiting on the socket, none of which the HTTP server has read:
    // from here to the end of its body, the request is the guard's. The HTTP server still gets
    // every readyRead, finds nothing to read and stays at the start of a request.
    void startTaking() {
        // The HTTP server starts a read transaction for each request and keeps it open until the
        // request is complete; at a request's start it holds nothing, and reading inside it
        // would keep the whole body in the socket's buffer.
        if (_socket->isTransactionStarted()) {
            _socket->commitTransaction();
        }
        _socket->skip(_framing.takenHeadBytes());
        _followed = 0;
        _taken = true;
        _takenBody = QByteArray();
        // Reserved, not touched: the pages are only used as the body arrives, and no growth
        // copies what has arrived.
        _takenBody.reserve(_framing.bodyRemaining());
        _largePagesAsked = false;
        if (_framing.takenExpectsContinue()) {
            _socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
    }

    // Moves what has arrived of the taken body out of the socket; true once the body is whole
    // and handed on.
    bool readTakenBody() {
        if (_socket->isTransactionStarted()) {
            _socket->commitTransaction();
        }
        const qint64 count = std::min(_socket->bytesAvailable(), _framing.bodyRemaining());
        if (count > 0) {
            const qsizetype had = _takenBody.size();
            _takenBody.resize(had + count);
            const qint64 read = _socket->read(_takenBody.data() + had, count);
            _takenBody.resize(had + std::max<qint64>(read, 0));
            _framing.skipBody(std::max<qint64>(read, 0));
            if (!_largePagesAsked && _takenBody.size() >= largePagesAfterBytes &&
                _framing.bodyRemaining() >= largePagesAfterBytes) {
                _largePagesAsked = true;
                preferLargePages(_takenBody, _takenBody.size());
            }
        }
        timeBody();
        if (_framing.bodyRemaining() > 0) {
            return false;
        }
        _taken = false;
        // What follows the body is new to the framing.
        _followed = 0;
        _takeRequest(_socket, _framing.takenHead(), std::exchange(_takenBody, QByteArray()));
        return true;
    }

    // Starts the deadline of a body that has just begun, and stops it once the body is whole.
    void timeBody() {
        if (_framing.bodyRemaining() == 0) {
            _bodyDeadline.stop();
            return;
        }
        if (_framing.bodiesBegun() == _timedBody) {
            return;
        }
        _timedBody = _framing.bodiesBegun();
        const qint64 allowed =
            _bodyTimeoutMs + _framing.bodyLength() * 1000 / std::max(_minBodyRate, 1);
        _bodyDeadline.start(static_cast<int>(std::min<qint64>(allowed, INT_MAX)));
    }

    // Answers and stops serving the connection. The rest of what the client sends is read and
    // dropped for a moment, so that it gets to read the answer instead of a reset connection.
    void refuse(const Refusal& refusal) {
        _headDeadline.stop();
        _bodyDeadline.stop();
        if (_logRejections) {
            logLine(QStringLiteral("%1 - %2")
                        .arg(QString::fromLatin1(_framing.lastMethod()))
                        .arg(refusal.status));
        }
        QObject::disconnect(_socket, &QTcpSocket::readyRead, nullptr, nullptr);
        if (_socket->isTransactionStarted()) {
            _socket->commitTransaction();
        }
        QTcpSocket* socket = _socket;
        // Closed once the client has stopped sending for a moment, not at once: closing while
        // it still sends would reset the connection before it reads the answer.
        auto* quiet = new QTimer(socket);
        quiet->setSingleShot(true);
        quiet->setInterval(1000);
        QObject::connect(quiet, &QTimer::timeout, socket,
                         [socket] { socket->disconnectFromHost(); });
        auto drained = std::make_shared<qint64>(0);
        const qint64 limit = _drainBytes;
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, drained, limit, quiet] {
            *drained += socket->readAll().size();
            if (*drained > limit) {
                socket->abort();
            } else {
                quiet->start();
            }
        });
        if (socket->isOpen()) {
            socket->readAll();
            socket->write(answerFor(refusal));
            quiet->start();
        }
        // However the client keeps sending, the connection ends within a body's grace time.
        QTimer::singleShot(_bodyTimeoutMs, socket, [socket] { socket->abort(); });
    }

    QPointer<GuardedTcpServer> _server;
    const QString _key;
    const std::string _address;
    bool _released = false;
    QTcpSocket* _socket;
    HttpFraming _framing;
    qint64 _drainBytes;
    int _bodyTimeoutMs;
    int _minBodyRate;
    bool _logRejections;
    std::function<void(QTcpSocket*, const RequestHead&, QByteArray)> _takeRequest;
    bool _taken = false;
    QByteArray _takenBody;
    bool _largePagesAsked = false;
    // Bytes at the front of the socket's buffer that the framing has already followed.
    qint64 _followed = 0;
    bool _awaitingUpgrade = false;
    bool _upgraded = false;
    QTimer _idle;
    QTimer _headDeadline;
    QTimer _bodyDeadline;
    quint64 _timedBody = 0;
    QMetaObject::Connection _reading;
};

GuardedTcpServer::GuardedTcpServer(ConnectionLimits limits, QObject* parent)
    : QTcpServer(parent), _limits(std::move(limits)) {
    const int budget = descriptorLimit() - 64;  // the database, the listener, files
    _limits.maxConnections = std::clamp(_limits.maxConnections, 1, std::max(budget, 1));
    // Out of descriptors all the same (other processes): Qt stops accepting; try again shortly
    // instead of never.
    QObject::connect(this, &QTcpServer::acceptError, this,
                     [this] { QTimer::singleShot(1000, this, [this] { resumeAccepting(); }); });
}

int GuardedTcpServer::descriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 1024;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return limit.rlim_cur == RLIM_INFINITY
               ? 1 << 20
               : static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
}

QString GuardedTcpServer::peerKey(const QHostAddress& peer, quint16 port) {
    return plainAddress(peer).toString() + QLatin1Char('|') + QString::number(port);
}

void GuardedTcpServer::markUpgraded(const QHostAddress& peer, quint16 port, QWebSocket* webSocket) {
    const auto guard = _guards.value(peerKey(peer, port));
    if (guard) {
        guard->upgraded(webSocket);
    }
}

void GuardedTcpServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const QHostAddress peer = socket->peerAddress();
    const bool shared = std::any_of(_limits.sharedAddresses.begin(), _limits.sharedAddresses.end(),
                                    [&peer](const QHostAddress& address) {
                                        return plainAddress(address) == plainAddress(peer);
                                    });
    const std::string address = shared ? std::string() : addressKey(peer);
    if (_open >= _limits.maxConnections ||
        (!shared && _openPerAddress[address] >= _limits.maxConnectionsPerAddress)) {
        if (_limits.logRejections) {
            logLine(QStringLiteral("- - 503"));
        }
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        closeWith(socket, overloaded);
        return;
    }
    ++_open;
    if (!shared) {
        ++_openPerAddress[address];
    }
    const QString key = peerKey(peer, socket->peerPort());
    auto* guard = new ConnectionGuard(socket, _limits, this, key, address);
    _guards.insert(key, guard);
    guard->start();
    addPendingConnection(socket);
    // The HTTP server took the socket and connected to it inside addPendingConnection(), so this
    // runs after its reading on every readyRead.
    QObject::connect(socket, &QTcpSocket::readyRead, guard, [guard] { guard->afterServerRead(); });
}

void GuardedTcpServer::forget(const QString& peer, const ConnectionGuard* guard,
                              const std::string& address) {
    --_open;
    // The same peer port may already belong to a newer connection.
    if (_guards.value(peer) == guard) {
        _guards.remove(peer);
    }
    if (!address.empty()) {
        const auto it = _openPerAddress.find(address);
        if (it != _openPerAddress.end() && --it->second <= 0) {
            _openPerAddress.erase(it);
        }
    }
}

}  // namespace nimbral::server
