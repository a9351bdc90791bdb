#include "server/SyncHttpServer.h"

#include "server/ApiError.h"
#include "server/ChatSocketHub.h"
#include "server/GuardedTcpServer.h"
#include "server/Log.h"
#include "server/MemberLimits.h"
#include "server/ServerConfig.h"
#include "server/ServiceContext.h"

#include <QHttpServerResponder>
#include <QTcpSocket>

#include <algorithm>

namespace nimbral::server {

namespace {

// Whether Qt's HTTP server hands this request to its WebSocket server once handleRequest
// accepts it: its parser sees an upgrade when "Upgrade" comes with "Connection: upgrade".
bool isWebSocketHandshake(const QHttpServerRequest& request) {
    if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) != 0 ||
        request.method() != QHttpServerRequest::Method::Get) {
        return false;
    }
    const QList<QByteArray> tokens = request.value("connection").split(',');
    return std::any_of(tokens.begin(), tokens.end(), [](const QByteArray& token) {
        return token.trimmed().compare("upgrade", Qt::CaseInsensitive) == 0;
    });
}

Answer errorAnswer(const ApiError& error) {
    Answer answer;
    answer.status = error.status();
    answer.body["error"] = error.code();
    answer.body["message"] = error.message();
    return answer;
}

}  // namespace

SyncHttpServer::SyncHttpServer(const ServerConfig& config, const ServiceContext& context,
                               Routes routes, ChatSocketHub& hub, QObject* parent)
    : QAbstractHttpServer(parent), _config(config), _context(context), _routes(std::move(routes)) {
    QObject::connect(this, &QAbstractHttpServer::newWebSocketConnection, &hub, [this, &hub] {
        while (hasPendingWebSocketConnections()) {
            std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
            if (_guard) {
                _guard->markUpgraded(socket->peerAddress(), socket->peerPort());
            }
            hub.accept(std::move(socket));
        }
    });
}

void SyncHttpServer::serve(GuardedTcpServer* server) {
    _guard = server;
    bind(server);
}

const Route* SyncHttpServer::routeFor(const QByteArray& method, const QString& path) const {
    const auto it = std::find_if(_routes.begin(), _routes.end(), [&](const Route& route) {
        return route.path == path && methodName(route.method) == method;
    });
    return it == _routes.end() ? nullptr : &*it;
}

qint64 SyncHttpServer::maxBodyBytes(BodySize size) const {
    switch (size) {
        case BodySize::vault:
            return _config.maxBodyBytes;
        case BodySize::chatMessage:
            // The sealed message and the few members around it, escapes included.
            return 2 * _config.maxChatMessageBytes + limits::maxSmallBodyBytes;
        case BodySize::small:
            break;
    }
    return limits::maxSmallBodyBytes;
}

BodyCheck SyncHttpServer::checkBody(const RequestHead& head, qint64 length) const {
    const Route* route = routeFor(head.method, head.path);
    if (length > maxBodyBytes(route ? route->body : BodySize::small)) {
        return BodyCheck::tooLarge;
    }
    // Only a caller with a live session may make the service hold more than a small body.
    if (length > limits::maxSmallBodyBytes && !_context.isLiveSession(head.authorization)) {
        return BodyCheck::needsSession;
    }
    return BodyCheck::fits;
}

Answer SyncHttpServer::dispatch(const QHttpServerRequest& request, QString& routePath) {
    const QString path = request.url().path();
    bool pathKnown = false;
    for (const Route& route : _routes) {
        if (route.path != path) {
            continue;
        }
        pathKnown = true;
        routePath = route.path;
        if (route.method != request.method()) {
            continue;
        }
        if (request.body().size() > maxBodyBytes(route.body)) {
            throw ApiError(413, "PAYLOAD_TOO_LARGE",
                           "The request body exceeds the limit of its endpoint.");
        }
        Call call{request, std::nullopt};
        if (route.authenticated) {
            call.session = _context.authenticate(request.value("authorization"));
        }
        return route.handler(call);
    }
    if (pathKnown) {
        throw ApiError(405, "METHOD_NOT_ALLOWED", "This method is not allowed here.");
    }
    throw ApiError::notFound("NOT_FOUND", "No such endpoint.");
}

bool SyncHttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // Qt 6.4 offers a WebSocket handshake here before it hands the connection to its WebSocket
    // server: no answer may be written, the handshake's own answer follows.
    if (isWebSocketHandshake(request)) {
        return true;
    }
    // Any other request that asks to leave HTTP stays in HTTP and is refused; the connection
    // ends, since client and service may no longer agree where the next request starts.
    if (!request.value("upgrade").isEmpty()) {
        respond(request, socket,
                errorAnswer(ApiError::invalidRequest("Only /chat/ws upgrades, to a WebSocket.")));
        socket->disconnectFromHost();
        if (_config.logRequests) {
            logLine(
                QStringLiteral("%1 - 400").arg(QString::fromLatin1(methodName(request.method()))));
        }
        return true;
    }
    QString routePath = QStringLiteral("-");
    Answer answer;
    try {
        answer = dispatch(request, routePath);
    } catch (const ApiError& error) {
        answer = errorAnswer(error);
    } catch (const std::exception&) {
        logLine(QStringLiteral("unexpected failure while answering %1 %2")
                    .arg(QString::fromLatin1(methodName(request.method())), routePath));
        answer = errorAnswer(ApiError::internal());
    }
    respond(request, socket, answer);
    if (_config.logRequests) {
        logLine(QStringLiteral("%1 %2 %3")
                    .arg(QString::fromLatin1(methodName(request.method())), routePath)
                    .arg(answer.status));
    }
    return true;
}

void SyncHttpServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    respond(request, socket, errorAnswer(ApiError::notFound("NOT_FOUND", "No such endpoint.")));
}

void SyncHttpServer::respond(const QHttpServerRequest& request, QTcpSocket* socket,
                             const Answer& answer) {
    const QByteArray body =
        answer.raw.isEmpty() ? QByteArray::fromStdString(answer.body.dump()) : answer.raw;
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(answer.status));
    responder.writeHeader("Content-Type", "application/json");
    responder.writeHeader("Cache-Control", "no-store");
    if (answer.status == 429) {
        const qint64 seconds = (_config.rateLimitIntervalMicros + 999'999) / 1'000'000;
        responder.writeHeader("Retry-After", QByteArray::number(seconds));
    }
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    responder.writeBody(body);
}

}  // namespace nimbral::server
