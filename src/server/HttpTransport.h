// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "server/RequestReader.h"
#include "server/Routes.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace nimbral::server {

class HttpConnection;
class HttpTransport;
class WebSocketConnection;

struct TransportLimits {
    std::size_t maxHeadBytes = 64 * 1024;
    // The largest body of any endpoint; each endpoint's own limit is the handler's to check.
    qint64 maxBodyBytes = 256LL * 1024 * 1024;
    // Bodies over streamAboveBytes arrive into an unlinked temporary file, not memory, and are
    // handed on mapped from it; those in flight (from head to answer) may hold this much in all,
    // one per session.
    qint64 streamAboveBytes = 1024 * 1024;
    qint64 uploadBudgetBytes = 512LL * 1024 * 1024;
    // Where those files go.
    QString temporaryDirectory;
    // What a refused request may still send (read and dropped) while its answer goes out.
    qint64 drainBytes = 0;
    // A connection that neither sends nor takes anything this long is closed, unless an answer
    // for it is being worked on.
    int idleTimeoutMs = 120'000;
    // A request head must be complete this long after the connection opened or its first byte.
    int headTimeoutMs = 20'000;
    // A body must be complete this long after its head plus its length at the minimum rate.
    int bodyTimeoutMs = 20'000;
    int minBodyBytesPerSecond = 8 * 1024;
    int maxConnections = 1000;
    int maxConnectionsPerAddress = 64;
    // Answers a connection may have waiting to be sent (read requests not yet answered whole):
    // at this many, its next request is not read until the client takes the front one.
    int maxQueuedAnswers = 2;
    // Peers that carry many clients' connections (trusted proxies): no cap per address.
    QList<QHostAddress> sharedAddresses;
    bool logRejections = true;
};

// Where an answer to one request goes: its place in its connection's line of answers. Copies
// may be kept anywhere on the Qt thread; an answer for a connection that has ended is dropped.
class Responder {
public:
    Responder() = default;
    // Sends `head` and `body` in the request's turn; with `closeAfter`, the connection ends then.
    void answer(QByteArray head, QByteArray body, bool closeAfter = false) const;

private:
    friend class HttpConnection;
    Responder(HttpTransport* transport, std::weak_ptr<HttpConnection> connection,
              std::uint64_t slot)
        : _transport(transport), _connection(std::move(connection)), _slot(slot) {}

    HttpTransport* _transport = nullptr;
    std::weak_ptr<HttpConnection> _connection;
    std::uint64_t _slot = 0;
};

// An open WebSocket as the Qt thread sees it; the socket itself lives on the transport's
// thread. Ended (disconnected()) once, whichever side ends it.
class ChatSocketLink : public QObject {
    Q_OBJECT

public:
    ~ChatSocketLink() override;

    const QUrl& requestUrl() const { return _url; }
    const QHostAddress& peerAddress() const { return _peer; }
    void sendTextMessage(const QString& text);
    void ping();
    // Sends a close frame; the connection ends when the peer answers it.
    void close(std::uint16_t code, const QString& reason);
    // Ends the connection at once.
    void abort();

Q_SIGNALS:
    void disconnected();
    void pong();

private:
    friend class HttpTransport;
    ChatSocketLink(HttpTransport* transport, std::weak_ptr<WebSocketConnection> connection,
                   std::uint64_t id, QUrl url, QHostAddress peer);

    HttpTransport* _transport;
    std::weak_ptr<WebSocketConnection> _connection;
    std::uint64_t _id;
    QUrl _url;
    QHostAddress _peer;
    bool _ended = false;
};

// What the transport asks of the service, always on the Qt thread.
class TransportHandler {
public:
    virtual ~TransportHandler() = default;
    // Whether a body of this length may follow the head (asked before any of it is read).
    virtual BodyCheck checkBody(const RequestHead& head, qint64 length) = 0;
    // A whole request; its answer goes to the responder, now or later.
    virtual void handle(Request request, Responder responder) = 0;
    // A WebSocket fresh from its handshake.
    virtual void webSocket(std::unique_ptr<ChatSocketLink> link) = 0;
};

// HTTP/1.1 and WebSocket on Boost.Beast, on a thread of its own running an asio loop: it reads
// each request whole (head and body within their deadlines and limits, one request at a time,
// no more than a few answers queued per connection) and hands it to the Qt thread, where routes,
// stores and the worker pool live; answers come back to it to be written. Connections are
// capped in all and per address; each holds a slot that is given back when the connection
// object goes, whatever ended it.
class HttpTransport {
public:
    HttpTransport(TransportLimits limits, TransportHandler& handler);
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Starts listening and serving; returns the port, or 0 with `error` set.
    quint16 listen(const QHostAddress& address, quint16 port, QString& error);

    // How many file descriptors the process may hold (raising the soft limit to the hard one).
    static int descriptorLimit();

private:
    friend class ChatSocketLink;
    friend class ConnectionSlot;
    friend class HttpConnection;
    friend class Responder;
    friend class WebSocketConnection;
    struct Loop;

    // Runs `job` on the transport's thread.
    void post(std::function<void()> job);
    // Runs `job` on the Qt thread, unless the transport has gone by then.
    void toQt(std::function<void()> job);
    void accept();
    // Takes a slot for a connection from this address; none when a cap is reached.
    bool takeSlot(const std::string& address);
    void releaseSlot(const std::string& address);
    // Called on the Qt thread.
    void openLink(std::weak_ptr<WebSocketConnection> connection, std::uint64_t id, QUrl url,
                  QHostAddress peer);
    void linkEvent(std::uint64_t id, bool ended);

    TransportLimits _limits;
    TransportHandler& _handler;
    const QByteArray _temporaryDirectory;
    // Lives on the Qt thread; what the loop hands over is queued to it.
    QObject _receiver;
    // Touched on the Qt thread only.
    std::unordered_map<std::uint64_t, QPointer<ChatSocketLink>> _links;
    // Touched on the transport's thread only.
    int _open = 0;
    std::unordered_map<std::string, int> _openPerAddress;
    qint64 _uploadsInFlight = 0;
    // The authorization of each large body in flight: one per session.
    std::unordered_set<std::string> _uploadSessions;
    std::uint64_t _nextLink = 0;
    std::unique_ptr<Loop> _loop;
    std::thread _thread;
};

}  // namespace nimbral::server
