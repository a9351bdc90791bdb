#pragma once

#include "server/AccountStore.h"
#include "server/Answer.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QList>
#include <QString>
#include <QUrl>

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
};

using Routes = std::vector<Route>;

// A query parameter decoded as an HTML form encodes it ("+" is a space).
QString formQueryValue(const QUrl& url, const QString& name);

// The method's name as it appears on the request line.
QByteArray methodName(QHttpServerRequest::Method method);

// The client's address as a rate-limit key: the proxy's X-Forwarded-For when the peer is a
// trusted proxy, IPv6 addresses by their /64 network.
std::string clientKey(const QHttpServerRequest& request, const QList<QHostAddress>& trustedProxies);

}  // namespace nimbral::server
