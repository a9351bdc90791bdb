#include "server/SyncHttpServer.h"

#include "server/ApiError.h"
#include "server/ChatSocketHub.h"
#include "server/Log.h"
#include "server/ServerConfig.h"
#include "server/ServiceContext.h"

#include <QHttpServerResponder>
#include <QTcpSocket>

namespace nimbral::server {

namespace {

using Method = QHttpServerRequest::Method;

QString methodName(Method method) {
    switch (method) {
        case Method::Get:
            return QStringLiteral("GET");
        case Method::Post:
            return QStringLiteral("POST");
        case Method::Put:
            return QStringLiteral("PUT");
        case Method::Delete:
            return QStringLiteral("DELETE");
        case Method::Head:
            return QStringLiteral("HEAD");
        case Method::Options:
            return QStringLiteral("OPTIONS");
        case Method::Patch:
            return QStringLiteral("PATCH");
        default:
            return QStringLiteral("-");
    }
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
            hub.accept(nextPendingWebSocketConnection());
        }
    });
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
        if (request.body().size() > _config.maxBodyBytes) {
            throw ApiError(413, "PAYLOAD_TOO_LARGE",
                           "The request body exceeds the service's limit.");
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
    // Qt 6.4 offers an upgrade request here before it hands the connection to its WebSocket
    // server: no answer may be written, the handshake's own answer follows.
    if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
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
                    .arg(methodName(request.method()), routePath));
        answer = errorAnswer(ApiError::internal());
    }
    respond(request, socket, answer);
    if (_config.logRequests) {
        logLine(QStringLiteral("%1 %2 %3")
                    .arg(methodName(request.method()), routePath)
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
