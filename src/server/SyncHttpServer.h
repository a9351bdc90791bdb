#pragma once

#include "server/SyncService.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>

#include <functional>
#include <optional>
#include <vector>

namespace nimbral::server {

class ChatSocketHub;
struct ServerConfig;

// The HTTP face of the service: one fixed table of routes, JSON answers, errors as
// {"error", "message"}, and one log line per request with its method, route and status.
class SyncHttpServer : public QAbstractHttpServer {
public:
    SyncHttpServer(const ServerConfig& config, SyncService& service, ChatSocketHub& hub,
                   QObject* parent = nullptr);

    // The client's address as a rate-limit key: the proxy's X-Forwarded-For when the peer is
    // a trusted proxy, IPv6 addresses by their /64 network.
    std::string clientKey(const QHttpServerRequest& request) const;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Call {
        const QHttpServerRequest& request;
        std::optional<SessionInfo> session;
    };
    struct Route {
        QHttpServerRequest::Method method;
        QString path;
        bool authenticated;
        std::function<Answer(Call&)> handler;
    };

    void addRoutes();
    Answer dispatch(const QHttpServerRequest& request, QString& routePath);
    void respond(const QHttpServerRequest& request, QTcpSocket* socket, const Answer& answer);

    const ServerConfig& _config;
    SyncService& _service;
    std::vector<Route> _routes;
};

// A query parameter decoded as an HTML form encodes it ("+" is a space).
QString formQueryValue(const QUrl& url, const QString& name);

}  // namespace nimbral::server
