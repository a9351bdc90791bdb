// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/SyncHttpServer.h"

#include "server/ApiError.h"
#include "server/ChatSocketHub.h"
#include "server/Log.h"
#include "server/MemberLimits.h"
#include "server/ServerConfig.h"
#include "server/ServiceContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

namespace nimbral::server {

namespace {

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
                               Routes routes, ChatSocketHub& hub)
    : _config(config), _context(context), _routes(std::move(routes)), _hub(hub) {}

SyncHttpServer::~SyncHttpServer() {
    // The loop goes first: nothing it hands over may reach this object once it is gone.
    _transport.reset();
}

quint16 SyncHttpServer::listen(QString& error) {
    TransportLimits limits;
    limits.maxBodyBytes = std::max(_config.maxBodyBytes, maxBodyBytes(BodySize::chatMessage));
    limits.drainBytes = _config.maxBodyBytes;
    limits.uploadBudgetBytes = _config.uploadBudgetBytes;
    limits.idleTimeoutMs = _config.idleTimeoutMs;
    limits.headTimeoutMs = _config.headTimeoutMs;
    limits.bodyTimeoutMs = _config.bodyTimeoutMs;
    limits.minBodyBytesPerSecond = _config.minBodyBytesPerSecond;
    limits.maxConnections = _config.maxConnections;
    limits.maxConnectionsPerAddress = _config.maxConnectionsPerAddress;
    limits.sharedAddresses = _config.trustedProxies;
    limits.logRejections = _config.logRequests;
    _transport = std::make_unique<HttpTransport>(std::move(limits), *this);
    const quint16 port = _transport->listen(_config.listenAddress, _config.port, error);
    if (port == 0) {
        _transport.reset();
    }
    return port;
}

void SyncHttpServer::webSocket(std::unique_ptr<ChatSocketLink> link) {
    _hub.accept(std::move(link));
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

BodyCheck SyncHttpServer::checkBody(const RequestHead& head, qint64 length) {
    const Route* route = routeFor(head.method, head.path);
    if (length > maxBodyBytes(route ? route->body : BodySize::small)) {
        return BodyCheck::tooLarge;
    }
    // Only a caller with a live session may make the service hold more than a small body.
    if (length > limits::maxSmallBodyBytes &&
        !_context.isLiveSession(head.value("authorization"))) {
        return BodyCheck::needsSession;
    }
    return BodyCheck::fits;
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

void SyncHttpServer::handle(Request request, Responder responder) {
    const QByteArray method = methodName(request.method());
    QString routePath = QStringLiteral("-");
    Answer answer;
    try {
        const Route& route = resolve(request, routePath);
        if (route.deferred) {
            RequestCopy copy{request.value("authorization"),
                             request.takeBody(),
                             clientKey(request, _config.trustedProxies),
                             std::nullopt,
                             request.bodyStorage(),
                             request.url()};
            if (route.authenticated) {
                copy.session = _context.authenticate(copy.authorization);
            }
            LargeSteps& steps = _largeSteps[std::size_t(route.large)];
            if (route.large != LargeStep::none && steps.running >= maxLargeSteps(route.large)) {
                // Its turn comes when one of those running ends, in the order they came.
                steps.waiting.push_back([this, &route, copy = std::move(copy),
                                         responder = std::move(responder), method,
                                         routePath]() mutable {
                    answerLater(route, std::move(copy), std::move(responder), method, routePath);
                });
                return;
            }
            // Started now, so that its rate limits count in the order requests arrive.
            answerLater(route, std::move(copy), std::move(responder), method, routePath);
            return;
        }
        Call call{request, std::nullopt};
        if (route.authenticated) {
            call.session = _context.authenticate(request.value("authorization"));
        }
        answer = route.handler(call);
    } catch (...) {
        answer = failureAnswer(method, routePath);
    }
    // Logged first: once the answer is on its way, the client may act on it (and stop the
    // service) before this thread would come to the line.
    logAnswer(method, routePath, answer.status);
    send(responder, answer);
}

QCoro::Task<> SyncHttpServer::answerLater(const Route& route, RequestCopy request,
                                          Responder responder, QByteArray method,
                                          QString routePath) {
    ++_deferred;
    LargeSteps& steps = _largeSteps[std::size_t(route.large)];
    ++steps.running;
    Answer answer;
    try {
        QCoro::Task<Answer> work = route.deferred(std::move(request));
        answer = co_await std::move(work);
    } catch (...) {
        answer = failureAnswer(method, routePath);
    }
    --_deferred;
    --steps.running;
    if (!steps.waiting.empty()) {
        auto next = std::move(steps.waiting.front());
        steps.waiting.pop_front();
        next();
    }
    // A connection closed meanwhile drops the answer. Logged first, as above.
    logAnswer(method, routePath, answer.status);
    send(responder, answer);
}

int SyncHttpServer::maxLargeSteps(LargeStep kind) {
    switch (kind) {
        case LargeStep::wholeVault:
            return maxWholeVaultSteps;
        case LargeStep::chatPage:
            return maxChatListings;
        case LargeStep::none:
            break;
    }
    return 0;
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

void SyncHttpServer::send(const Responder& responder, const Answer& answer) const {
    // Head and body apart: a vault's body may be hundreds of megabytes, not to be copied again.
    QByteArray body =
        answer.raw.isEmpty() ? QByteArray::fromStdString(answer.body.dump()) : answer.raw;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' +
                      reasonPhrase(answer.status) +
                      "\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n";
    if (answer.status == 429) {
        const qint64 seconds = answer.retryAfterSeconds > 0
                                   ? answer.retryAfterSeconds
                                   : (_config.rateLimitIntervalMicros + 999'999) / 1'000'000;
        head += "Retry-After: " + QByteArray::number(seconds) + "\r\n";
    }
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    responder.answer(std::move(head), std::move(body));
}

void SyncHttpServer::logAnswer(const QByteArray& method, const QString& routePath,
                               int status) const {
    if (_config.logRequests) {
        logLine(QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(method), routePath).arg(status));
    }
}

}  // namespace nimbral::server
