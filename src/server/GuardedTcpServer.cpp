#include "server/GuardedTcpServer.h"

#include "server/HttpFraming.h"
#include "server/Log.h"

#include <QTcpSocket>
#include <QTimer>

#include <memory>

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
                    "The request body exceeds the service's limit."};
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

// Answers and stops serving the connection. The rest of what the client sends is read and
// dropped for a moment, so that it gets to read the answer instead of a reset connection.
void refuse(QTcpSocket* socket, const Refusal& refusal, qint64 drainLimit) {
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    if (socket->isTransactionStarted()) {
        socket->commitTransaction();
    }
    const QByteArray body =
        QByteArray("{\"error\":\"") + refusal.code + "\",\"message\":\"" + refusal.message + "\"}";
    socket->write(QByteArray("HTTP/1.1 ") + QByteArray::number(refusal.status) + ' ' +
                  refusal.reason + "\r\nContent-Type: application/json\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    auto drained = std::make_shared<qint64>(0);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, drained, drainLimit] {
        *drained += socket->readAll().size();
        if (*drained > drainLimit) {
            socket->abort();
        }
    });
    QTimer::singleShot(5000, socket, [socket] { socket->disconnectFromHost(); });
}

void guard(QTcpSocket* socket, const ConnectionLimits& limits) {
    auto framing = std::make_shared<HttpFraming>(limits.maxBodyBytes, limits.maxHeadBytes);
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->setInterval(limits.idleTimeoutMs);
    QObject::connect(idle, &QTimer::timeout, socket, [socket] {
        // Also reclaims connections that Qt's server stopped serving without closing them.
        socket->abort();
        socket->deleteLater();
    });
    QObject::connect(socket, &QTcpSocket::bytesWritten, idle, [idle] { idle->start(); });
    idle->start();

    auto reading = std::make_shared<QMetaObject::Connection>();
    *reading = QObject::connect(socket, &QTcpSocket::readyRead, socket, [=] {
        idle->start();
        const qint64 available = socket->isOpen() ? socket->bytesAvailable() : 0;
        if (available <= 0) {
            return;
        }
        // Peeked, not read: the HTTP server reads the same bytes right after this.
        const QByteArray fresh = socket->peek(available);
        const HttpFraming::Verdict verdict = framing->feed(fresh.constData(), fresh.size());
        switch (verdict) {
            case HttpFraming::Verdict::more:
                return;
            case HttpFraming::Verdict::continueBody:
                socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                return;
            case HttpFraming::Verdict::upgrade:
                // A chat socket from here on: it keeps itself alive with pings.
                QObject::disconnect(*reading);
                idle->stop();
                idle->deleteLater();
                return;
            default:
                break;
        }
        const Refusal refusal = refusalFor(verdict);
        if (limits.logRejections) {
            logLine(QStringLiteral("%1 - %2")
                        .arg(QString::fromLatin1(framing->lastMethod()))
                        .arg(refusal.status));
        }
        refuse(socket, refusal, limits.maxBodyBytes);
    });
}

}  // namespace

GuardedTcpServer::GuardedTcpServer(ConnectionLimits limits, QObject* parent)
    : QTcpServer(parent), _limits(limits) {}

void GuardedTcpServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Connected before the HTTP server sees the socket, so the guard reads every chunk first.
    guard(socket, _limits);
    addPendingConnection(socket);
}

}  // namespace nimbral::server
