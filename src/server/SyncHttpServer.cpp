#include "server/SyncHttpServer.h"

#include "server/ApiError.h"
#include "server/ChatSocketHub.h"
#include "server/GuardedTcpServer.h"
#include "server/Log.h"
#include "server/MemberLimits.h"
#include "server/ServerConfig.h"
#include "server/ServiceContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>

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

const char* reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 409:
            return "Conflict";
        case 413:
            return "Payload Too Large";
        case 429:
            return "Too Many Requests";
        case 503:
            return "Service Unavailable";
        default:
            return status >= 500 ? "Internal Server Error" : "Error";
    }
}

QByteArray qtMethodName(QHttpServerRequest::Method method) {
    using Method = QHttpServerRequest::Method;
    switch (method) {
        case Method::Get:
            return "GET";
        case Method::Post:
            return "POST";
        case Method::Put:
            return "PUT";
        case Method::Delete:
            return "DELETE";
        case Method::Head:
            return "HEAD";
        case Method::Options:
            return "OPTIONS";
        case Method::Patch:
            return "PATCH";
        default:
            return "-";
    }
}

// The request as the routes see it.
Request requestOf(const QHttpServerRequest& request) {
    Request::Headers headers;
    for (const auto& [name, value] : request.headers()) {
        headers.emplace_back(name.toLower(), value);
    }
    return Request(qtMethodName(request.method()),
                   request.url().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority),
                   std::move(headers), request.body(), request.remoteAddress());
}

Answer errorAnswer(const ApiError& error) {
    Answer answer;
    answer.status = error.status();
    answer.body["error"] = error.code();
    answer.body["message"] = error.message();
    answer.retryAfterSeconds = error.retryAfterSeconds();
    return answer;
}

// The answer for what a route threw, called inside the handler: its refusal, or an internal error
// that is logged without anything of the request.
Answer failureAnswer(const QByteArray& method, const QString& routePath) {
    try {
        throw;
    } catch (const ApiError& error) {
        return errorAnswer(error);
    } catch (...) {
        logLine(QStringLiteral("unexpected failure while answering %1 %2")
                    .arg(QString::fromLatin1(method), routePath));
        return errorAnswer(ApiError::internal());
    }
}

}  // namespace

SyncHttpServer::SyncHttpServer(const ServerConfig& config, const ServiceContext& context,
                               Routes routes, ChatSocketHub& hub, QObject* parent)
    : QAbstractHttpServer(parent), _config(config), _context(context), _routes(std::move(routes)) {
    QObject::connect(this, &QAbstractHttpServer::newWebSocketConnection, &hub, [this, &hub] {
        while (hasPendingWebSocketConnections()) {
            std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
            if (_guard) {
                _guard->markUpgraded(socket->peerAddress(), socket->peerPort(), socket.get());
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
    // A vault-sized body is read by the guard, straight into one buffer, and handed on from
    // there (answerTaken): Qt's server would copy it several times on the event loop.
    return route && route->body == BodySize::vault && route->deferred ? BodyCheck::take
                                                                      : BodyCheck::fits;
}

void SyncHttpServer::answerTaken(QTcpSocket* socket, const RequestHead& head, QByteArray body) {
    // Only deferred vault routes are taken (checkBody), and the head named one of them.
    const Route* route = routeFor(head.method, head.path);
    if (!route || !route->deferred) {
        answerNow(socket, errorAnswer(ApiError::notFound("NOT_FOUND", "No such endpoint.")));
        return;
    }
    RequestCopy copy{head.authorization, std::move(body),
                     clientKey(socket->peerAddress(), head.forwardedFor, _config.trustedProxies),
                     std::nullopt};
    try {
        if (route->authenticated) {
            copy.session = _context.authenticate(copy.authorization);
        }
    } catch (...) {
        const Answer answer = failureAnswer(head.method, route->path);
        answerNow(socket, answer);
        logAnswer(head.method, route->path, answer.status);
        return;
    }
    answerLater(*route, std::move(copy), socket, reserveSlot(socket), head.method, route->path);
}

const Route& SyncHttpServer::resolve(const Request& request, QString& routePath) const {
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
        return route;
    }
    if (pathKnown) {
        throw ApiError(405, "METHOD_NOT_ALLOWED", "This method is not allowed here.");
    }
    throw ApiError::notFound("NOT_FOUND", "No such endpoint.");
}

bool SyncHttpServer::handleRequest(const QHttpServerRequest& qtRequest, QTcpSocket* socket) {
    // Qt 6.4 offers a WebSocket handshake here before it hands the connection to its WebSocket
    // server: no answer may be written, the handshake's own answer follows.
    if (isWebSocketHandshake(qtRequest)) {
        return true;
    }
    const Request request = requestOf(qtRequest);
    const QByteArray method = methodName(request.method());
    // Any other request that asks to leave HTTP stays in HTTP and is refused; the connection
    // ends, since client and service may no longer agree where the next request starts.
    if (!request.value("upgrade").isEmpty()) {
        answerNow(socket,
                  errorAnswer(ApiError::invalidRequest("Only /chat/ws upgrades, to a WebSocket.")),
                  true);
        logAnswer(method, QStringLiteral("-"), 400);
        return true;
    }
    QString routePath = QStringLiteral("-");
    Answer answer;
    try {
        const Route& route = resolve(request, routePath);
        if (route.deferred) {
            RequestCopy copy{request.value("authorization"), request.body(),
                             clientKey(request, _config.trustedProxies), std::nullopt};
            if (route.authenticated) {
                copy.session = _context.authenticate(copy.authorization);
            }
            // Started now, so that its rate limits count in the order requests arrive.
            answerLater(route, std::move(copy), socket, reserveSlot(socket), method, routePath);
            return true;
        }
        Call call{request, std::nullopt};
        if (route.authenticated) {
            call.session = _context.authenticate(request.value("authorization"));
        }
        answer = route.handler(call);
    } catch (...) {
        answer = failureAnswer(method, routePath);
    }
    answerNow(socket, answer);
    logAnswer(method, routePath, answer.status);
    return true;
}

QCoro::Task<> SyncHttpServer::answerLater(const Route& route, RequestCopy request,
                                          QPointer<QTcpSocket> socket,
                                          std::shared_ptr<AnswerSlot> slot, QByteArray method,
                                          QString routePath) {
    ++_deferred;
    Answer answer;
    try {
        QCoro::Task<Answer> work = route.deferred(std::move(request));
        answer = co_await std::move(work);
    } catch (...) {
        answer = failureAnswer(method, routePath);
    }
    --_deferred;
    encode(answer, *slot);
    slot->ready = true;
    // A connection closed meanwhile took its line with it; the answer has no one to go to.
    if (socket) {
        release(socket);
    }
    logAnswer(method, routePath, answer.status);
}

bool SyncHttpServer::answerPending(const QTcpSocket* socket) const {
    const auto line = _lines.find(socket);
    return line != _lines.end() &&
           std::any_of(line->second.begin(), line->second.end(),
                       [](const std::shared_ptr<AnswerSlot>& slot) { return !slot->ready; });
}

void SyncHttpServer::finishDeferredAnswers() {
    // A pool job that has finished has posted its result to this thread: deliver those until
    // every waiting answer is written. A hang here would be a bug; give up after a while.
    QElapsedTimer waited;
    waited.start();
    while (_deferred > 0 && waited.elapsed() < 60'000) {
        _context.workers.waitForDone();
        QCoreApplication::sendPostedEvents();
        if (_deferred > 0) {
            QThread::msleep(1);
        }
    }
    // The watchers that resumed them asked to be deleted; no event loop may come to it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void SyncHttpServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    Q_UNUSED(request);
    answerNow(socket, errorAnswer(ApiError::notFound("NOT_FOUND", "No such endpoint.")));
}

std::shared_ptr<SyncHttpServer::AnswerSlot> SyncHttpServer::reserveSlot(QTcpSocket* socket) {
    auto [line, opened] = _lines.try_emplace(socket);
    if (opened) {
        QObject::connect(socket, &QObject::destroyed, this,
                         [this, socket] { _lines.erase(socket); });
    }
    line->second.push_back(std::make_shared<AnswerSlot>());
    return line->second.back();
}

void SyncHttpServer::release(QTcpSocket* socket) {
    const auto line = _lines.find(socket);
    if (line == _lines.end()) {
        return;
    }
    std::deque<std::shared_ptr<AnswerSlot>>& slots = line->second;
    while (!slots.empty() && slots.front()->ready) {
        const std::shared_ptr<AnswerSlot> front = std::move(slots.front());
        slots.pop_front();
        socket->write(front->head);
        socket->write(front->body);
        if (front->closeAfter) {
            slots.clear();
            socket->disconnectFromHost();
            return;
        }
    }
}

void SyncHttpServer::answerNow(QTcpSocket* socket, const Answer& answer, bool closeAfter) {
    const std::shared_ptr<AnswerSlot> slot = reserveSlot(socket);
    encode(answer, *slot);
    slot->ready = true;
    slot->closeAfter = closeAfter;
    release(socket);
}

void SyncHttpServer::encode(const Answer& answer, AnswerSlot& slot) const {
    // Head and body apart: a vault's body may be hundreds of megabytes, not to be copied again.
    slot.body = answer.raw.isEmpty() ? QByteArray::fromStdString(answer.body.dump()) : answer.raw;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' +
                      reasonPhrase(answer.status) +
                      "\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n";
    if (answer.status == 429) {
        const qint64 seconds = answer.retryAfterSeconds > 0
                                   ? answer.retryAfterSeconds
                                   : (_config.rateLimitIntervalMicros + 999'999) / 1'000'000;
        head += "Retry-After: " + QByteArray::number(seconds) + "\r\n";
    }
    head += "Content-Length: " + QByteArray::number(slot.body.size()) + "\r\n\r\n";
    slot.head = std::move(head);
}

void SyncHttpServer::logAnswer(const QByteArray& method, const QString& routePath,
                               int status) const {
    if (_config.logRequests) {
        logLine(QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(method), routePath).arg(status));
    }
}

}  // namespace nimbral::server
