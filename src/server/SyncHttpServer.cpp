#include "server/SyncHttpServer.h"

#include "server/ApiError.h"
#include "server/ChatSocketHub.h"
#include "server/JsonBody.h"
#include "server/Log.h"
#include "server/ServerConfig.h"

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

QHostAddress plainAddress(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

}  // namespace

QString formQueryValue(const QUrl& url, const QString& name) {
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString& pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        const auto decode = [](QString part) {
            part.replace(QLatin1Char('+'), QLatin1String("%20"));
            return QUrl::fromPercentEncoding(part.toLatin1());
        };
        if (decode(pair.left(equals < 0 ? pair.size() : equals)) == name) {
            return equals < 0 ? QString() : decode(pair.mid(equals + 1));
        }
    }
    return {};
}

SyncHttpServer::SyncHttpServer(const ServerConfig& config, SyncService& service, ChatSocketHub& hub,
                               QObject* parent)
    : QAbstractHttpServer(parent), _config(config), _service(service) {
    addRoutes();
    QObject::connect(this, &QAbstractHttpServer::newWebSocketConnection, &hub, [this, &hub] {
        while (hasPendingWebSocketConnections()) {
            hub.accept(nextPendingWebSocketConnection());
        }
    });
}

void SyncHttpServer::addRoutes() {
    SyncService& s = _service;
    _routes = {
        {Method::Post, "/auth/connect", false,
         [this, &s](Call& c) {
             return s.connect(JsonBody::parse(c.request.body()), clientKey(c.request));
         }},
        {Method::Post, "/auth/refresh", true, [&s](Call& c) { return s.refresh(*c.session); }},
        {Method::Post, "/auth/sync-password", true,
         [&s](Call& c) {
             return s.changeSyncPassword(*c.session, JsonBody::parse(c.request.body()));
         }},
        {Method::Get, "/devices", true, [&s](Call& c) { return s.devices(*c.session); }},
        {Method::Post, "/devices/revoke-others", true,
         [this, &s](Call& c) {
             return s.revokeOtherDevices(*c.session, JsonBody::parse(c.request.body()),
                                         clientKey(c.request));
         }},
        {Method::Get, "/vault/latest", true, [&s](Call& c) { return s.latestVault(*c.session); }},
        {Method::Get, "/vault/latest-version", true,
         [&s](Call& c) { return s.latestVaultVersion(*c.session); }},
        {Method::Post, "/vault/versions", true,
         [&s](Call& c) {
             JsonBody body = JsonBody::parse(c.request.body());
             return s.uploadVault(*c.session, body);
         }},
        {Method::Get, "/chat/users", true,
         [&s](Call& c) {
             return s.findChatUser(*c.session,
                                   formQueryValue(c.request.url(), QStringLiteral("email")));
         }},
        {Method::Post, "/chat/identity", true,
         [&s](Call& c) {
             return s.publishChatIdentity(*c.session, JsonBody::parse(c.request.body()));
         }},
        {Method::Post, "/chat/contacts", true,
         [&s](Call& c) {
             return s.createChatContact(*c.session, JsonBody::parse(c.request.body()));
         }},
        {Method::Get, "/chat/messages", true,
         [&s](Call& c) {
             return s.listChatMessages(
                 *c.session, formQueryValue(c.request.url(), QStringLiteral("contactId")));
         }},
        {Method::Post, "/chat/messages", true,
         [&s](Call& c) {
             return s.sendChatMessage(*c.session, JsonBody::parse(c.request.body()));
         }},
        {Method::Get, "/chat/ws", false,
         [](Call&) -> Answer {
             throw ApiError(426, "UPGRADE_REQUIRED", "/chat/ws is a WebSocket.");
         }},
    };
}

std::string SyncHttpServer::clientKey(const QHttpServerRequest& request) const {
    const auto trusted = [this](const QHostAddress& address) {
        for (const QHostAddress& proxy : _config.trustedProxies) {
            if (plainAddress(proxy) == address) {
                return true;
            }
        }
        return false;
    };
    QHostAddress client = plainAddress(request.remoteAddress());
    if (trusted(client)) {
        // The rightmost address that no trusted proxy added is the client's.
        const QList<QByteArray> hops = request.value("x-forwarded-for").split(',');
        for (auto it = hops.crbegin(); it != hops.crend(); ++it) {
            QHostAddress hop;
            if (!hop.setAddress(QString::fromLatin1(it->trimmed()))) {
                break;
            }
            client = plainAddress(hop);
            if (!trusted(client)) {
                break;
            }
        }
    }
    if (client.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR bytes = client.toIPv6Address();
        return QByteArray(reinterpret_cast<const char*>(bytes.c), 8).toHex().toStdString() +
               "::/64";
    }
    return client.toString().toStdString();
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
            call.session = _service.authenticate(request.value("authorization"));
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
