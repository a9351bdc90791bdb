// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "server/HttpTransport.h"
#include "server/Routes.h"

#include <QCoroTask>

#include <array>
#include <deque>
#include <functional>
#include <memory>

namespace nimbral::server {

class ChatSocketHub;
struct ServerConfig;
struct ServiceContext;

// The HTTP face of the service on the Qt thread: one fixed table of routes, JSON answers, errors
// as {"error", "message"}, and one log line per request with its method, route and status.
// WebSockets go to the chat sockets' hub. Routes with a step on the worker pool answer when it
// is done; the transport still sends the answers on one connection in the order of its requests.
class SyncHttpServer : public TransportHandler {
public:
    // Whole-vault steps (LargeStep::wholeVault) that run at once: each holds a few times its vault
    // in memory, and more at once would only share the same disk and cores.
    static constexpr int maxWholeVaultSteps = 2;
    // Chat pages (GET /chat/messages) listed at once: each holds up to a page of the largest
    // messages.
    static constexpr int maxChatListings = 2;

    SyncHttpServer(const ServerConfig& config, const ServiceContext& context, Routes routes,
                   ChatSocketHub& hub);
    ~SyncHttpServer() override;

    // Starts listening; returns the port, or 0 with `error` set.
    quint16 listen(QString& error);

    // Lets every answer that waits for the worker pool finish; called before the stores go.
    void finishDeferredAnswers();

    // Whether a body of this length may follow the head: the endpoint's limit, and a live
    // session for anything larger than a small body.
    BodyCheck checkBody(const RequestHead& head, qint64 length) override;
    void handle(Request request, Responder responder) override;
    void webSocket(std::unique_ptr<ChatSocketLink> link) override;

private:
    const Route* routeFor(const QByteArray& method, const QString& path) const;
    qint64 maxBodyBytes(BodySize size) const;
    // The request's route; throws 404, 405 or 413.
    const Route& resolve(const Request& request, QString& routePath) const;
    QCoro::Task<> answerLater(const Route& route, RequestCopy request, Responder responder,
                              QByteArray method, QString routePath);
    void send(const Responder& responder, const Answer& answer) const;
    void logAnswer(const QByteArray& method, const QString& routePath, int status) const;

    const ServerConfig& _config;
    const ServiceContext& _context;
    Routes _routes;
    ChatSocketHub& _hub;
    int _deferred = 0;
    // Large steps of each kind (LargeStep) running, and those waiting for their turn.
    struct LargeSteps {
        int running = 0;
        std::deque<std::function<void()>> waiting;
    };
    static int maxLargeSteps(LargeStep kind);
    std::array<LargeSteps, 3> _largeSteps;  // by LargeStep
    // Last: it goes first.
    std::unique_ptr<HttpTransport> _transport;
};

}  // namespace nimbral::server
