#pragma once

#include "server/HttpFraming.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>

#include <functional>
#include <string>
#include <unordered_map>

class QWebSocket;

namespace nimbral::server {

class ConnectionGuard;

struct ConnectionLimits {
    BodyPolicy bodyPolicy = [](const RequestHead&, qint64) { return BodyCheck::tooLarge; };
    // What a refused request may still send (read and dropped) while its answer goes out.
    qint64 drainBytes = 0;
    int maxHeadBytes = 64 * 1024;
    int idleTimeoutMs = 120'000;
    // Whether the service still works on an answer for this connection: it is not idle then.
    std::function<bool(const QTcpSocket*)> answerPending;
    // A request head must be complete this long after its first byte (or after the connection
    // opened), however slowly it trickles in.
    int headTimeoutMs = 20'000;
    // A body must be complete this long after its head plus its length at the minimum rate,
    // however slowly it trickles (each byte would restart the idle timer).
    int bodyTimeoutMs = 20'000;
    int minBodyBytesPerSecond = 8 * 1024;
    int maxConnections = 1000;
    int maxConnectionsPerAddress = 64;
    // Called with a request the guard read itself (BodyCheck::take), head and whole body; the
    // HTTP server saw none of it. Unset: every request goes to the HTTP server.
    std::function<void(QTcpSocket*, const RequestHead&, QByteArray body)> takeRequest;
    // Peers that carry many clients' connections (trusted proxies): no cap per address.
    QList<QHostAddress> sharedAddresses;
    bool logRejections = true;
};

// The listening socket handed to the HTTP server. Qt's HTTP server (a technology preview in Qt
// 6.4) buffers any request body whole and closes nothing that idles, so every connection gets
// a guard first: it follows request boundaries, refuses oversized or unframed requests before
// their bodies are buffered, answers "Expect: 100-continue", closes idle connections and slow
// heads, and caps the open connections in all and per address below the descriptor limit. A
// vault upload whose head starts the bytes waiting on its connection is read by the guard itself
// (ConnectionLimits::takeRequest), since Qt's server copies a body several times on the loop.
class GuardedTcpServer : public QTcpServer {
public:
    explicit GuardedTcpServer(ConnectionLimits limits, QObject* parent = nullptr);

    // The WebSocket server took over the connection from this peer: from now on its pings keep
    // the connection alive, not the guard's idle timer, and its end ends the connection.
    void markUpgraded(const QHostAddress& peer, quint16 port, QWebSocket* webSocket);

    // How many file descriptors the process may hold (raising the soft limit to the hard one).
    static int descriptorLimit();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class ConnectionGuard;

    static QString peerKey(const QHostAddress& peer, quint16 port);
    // Gives a connection's slot back; its guard calls it exactly once.
    void forget(const QString& peer, const ConnectionGuard* guard, const std::string& address);

    ConnectionLimits _limits;
    int _open = 0;
    std::unordered_map<std::string, int> _openPerAddress;
    QHash<QString, QPointer<ConnectionGuard>> _guards;
};

}  // namespace nimbral::server
