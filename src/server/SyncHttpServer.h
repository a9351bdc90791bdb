#pragma once

#include "server/HttpFraming.h"
#include "server/Routes.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QPointer>

namespace nimbral::server {

class ChatSocketHub;
class GuardedTcpServer;
struct ServerConfig;
struct ServiceContext;

// The HTTP face of the service: one fixed table of routes, JSON answers, errors as
// {"error", "message"}, and one log line per request with its method, route and status.
// Upgrades to /chat/ws go to the chat sockets' hub.
class SyncHttpServer : public QAbstractHttpServer {
public:
    SyncHttpServer(const ServerConfig& config, const ServiceContext& context, Routes routes,
                   ChatSocketHub& hub, QObject* parent = nullptr);

    // Serves the connections of this listening socket.
    void serve(GuardedTcpServer* server);

    // Whether a body of this length may follow the head: the endpoint's limit, and a live
    // session for anything larger than a small body.
    BodyCheck checkBody(const RequestHead& head, qint64 length) const;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    const Route* routeFor(const QByteArray& method, const QString& path) const;
    qint64 maxBodyBytes(BodySize size) const;
    Answer dispatch(const QHttpServerRequest& request, QString& routePath);
    void respond(const QHttpServerRequest& request, QTcpSocket* socket, const Answer& answer);

    const ServerConfig& _config;
    const ServiceContext& _context;
    Routes _routes;
    QPointer<GuardedTcpServer> _guard;
};

}  // namespace nimbral::server
