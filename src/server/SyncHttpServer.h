#pragma once

#include "server/Routes.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>

namespace nimbral::server {

class ChatSocketHub;
struct ServerConfig;
struct ServiceContext;

// The HTTP face of the service: one fixed table of routes, JSON answers, errors as
// {"error", "message"}, and one log line per request with its method, route and status.
// Upgrades to /chat/ws go to the chat sockets' hub.
class SyncHttpServer : public QAbstractHttpServer {
public:
    SyncHttpServer(const ServerConfig& config, const ServiceContext& context, Routes routes,
                   ChatSocketHub& hub, QObject* parent = nullptr);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    Answer dispatch(const QHttpServerRequest& request, QString& routePath);
    void respond(const QHttpServerRequest& request, QTcpSocket* socket, const Answer& answer);

    const ServerConfig& _config;
    const ServiceContext& _context;
    Routes _routes;
};

}  // namespace nimbral::server
