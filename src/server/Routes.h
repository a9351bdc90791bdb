#pragma once

#include "server/AccountStore.h"
#include "server/Answer.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nimbral::server {

// A request on its way to its handler, with the caller's session on authenticated routes.
struct Call {
    const QHttpServerRequest& request;
    std::optional<SessionInfo> session;
};

// What a route that hands work to the worker pool keeps of its request while it waits: Qt's
// request object is reused for the connection's next request, so the route must not hold it.
struct RequestCopy {
    QByteArray authorization;
    QByteArray body;
    std::string clientKey;
    // The caller, on authenticated routes, as it stood when the request arrived.
    std::optional<SessionInfo> session;
};

// How large a request body an endpoint takes: a few small members, one chat message, or a whole
// vault. Decided from the request line before the body is read.
enum class BodySize { small, chatMessage, vault };

// One entry of the service's fixed route table. Each area of the API (AuthRoutes.h,
// DeviceRoutes.h, VaultRoutes.h, ChatRoutes.h) gives its own entries; SyncHttpServer dispatches.
struct Route {
    QHttpServerRequest::Method method;
    QString path;
    bool authenticated;
    std::function<Answer(Call&)> handler;
    BodySize body = BodySize::small;
    // Set instead of `handler` on routes with a step on the worker pool: the connection's answer
    // follows when the work is done, and the event loop serves others meanwhile.
    std::function<QCoro::Task<Answer>(RequestCopy)> deferred;
};

using Routes = std::vector<Route>;

// A query parameter decoded as an HTML form encodes it ("+" is a space).
QString formQueryValue(const QUrl& url, const QString& name);

// The method's name as it appears on the request line.
QByteArray methodName(QHttpServerRequest::Method method);

// The client's address as a rate-limit key: the proxy's X-Forwarded-For when the peer is a
// trusted proxy, IPv6 addresses by their /64 network.
std::string clientKey(const QHttpServerRequest& request, const QList<QHostAddress>& trustedProxies);
// The same from the peer's address and its X-Forwarded-For header.
std::string clientKey(const QHostAddress& remote, const QByteArray& forwardedFor,
                      const QList<QHostAddress>& trustedProxies);

}  // namespace nimbral::server
