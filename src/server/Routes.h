// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "server/AccountStore.h"
#include "server/Answer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nimbral::server {

// The methods the routes name; any other is `Other` (and answered 405 or 404).
enum class HttpMethod { Get, Post, Put, Delete, Head, Options, Patch, Other };

// A whole request as the transport read it: the request line, the headers, the body and the
// peer. The transport owns the wire; routes see only this.
class Request {
public:
    using Headers = std::vector<std::pair<QByteArray, QByteArray>>;

    Request() = default;
    Request(QByteArray method, QByteArray target, Headers headers, QByteArray body,
            QHostAddress peer);

    HttpMethod method() const { return _method; }
    // The method as it appears on the request line.
    const QByteArray& methodText() const { return _methodText; }
    // The request line's target, as sent.
    const QByteArray& target() const { return _target; }
    // The target's path and query.
    const QUrl& url() const { return _url; }
    QString path() const { return _url.path(); }
    const Headers& headers() const { return _headers; }
    // The first header of this name (any case), empty when there is none.
    QByteArray value(QByteArrayView name) const;
    const QByteArray& body() const { return _body; }
    QByteArray takeBody() { return std::exchange(_body, {}); }
    const QHostAddress& remoteAddress() const { return _peer; }
    // What holds a large body's bytes (a mapped file): the body refers to it and must not
    // outlive it.
    const std::shared_ptr<const void>& bodyStorage() const { return _bodyStorage; }
    void setBodyStorage(std::shared_ptr<const void> storage) { _bodyStorage = std::move(storage); }

private:
    HttpMethod _method = HttpMethod::Other;
    QByteArray _methodText;
    QByteArray _target;
    QUrl _url;
    Headers _headers;
    QByteArray _body;
    QHostAddress _peer;
    std::shared_ptr<const void> _bodyStorage;
};

// A request on its way to its handler, with the caller's session on authenticated routes.
struct Call {
    const Request& request;
    std::optional<SessionInfo> session;
};

// What a route that hands work to the worker pool keeps of its request while it waits.
struct RequestCopy {
    QByteArray authorization;
    QByteArray body;
    std::string clientKey;
    // The caller, on authenticated routes, as it stood when the request arrived.
    std::optional<SessionInfo> session;
    // Holds the body's bytes while the route works (Request::bodyStorage).
    std::shared_ptr<const void> bodyStorage;
    // The target's path and query (Request::url).
    QUrl url;
};

// How large a request body an endpoint takes: a few small members, one chat message, or a whole
// vault. Decided from the request line before the body is read.
enum class BodySize { small, chatMessage, vault };

// Deferred steps that hold a lot in memory while they run, of which only a few run at once (the
// others wait their turn in SyncHttpServer): a whole vault (a few times its size) or a page of
// chat messages (up to a page of the largest messages).
enum class LargeStep { none, wholeVault, chatPage };

// One entry of the service's fixed route table. Each area of the API (AuthRoutes.h,
// DeviceRoutes.h, VaultRoutes.h, ChatRoutes.h) gives its own entries; SyncHttpServer dispatches.
struct Route {
    HttpMethod method;
    QString path;
    bool authenticated;
    std::function<Answer(Call&)> handler;
    BodySize body = BodySize::small;
    // Set instead of `handler` on routes with a step on the worker pool: the connection's answer
    // follows when the work is done, and the event loop serves others meanwhile.
    std::function<QCoro::Task<Answer>(RequestCopy)> deferred;
    LargeStep large = LargeStep::none;
};

using Routes = std::vector<Route>;

// A query parameter decoded as an HTML form encodes it ("+" is a space).
QString formQueryValue(const QUrl& url, const QString& name);

// The method's name as it appears on the request line.
QByteArray methodName(HttpMethod method);
// The method of this name on a request line (names are case-sensitive).
HttpMethod methodOf(QByteArrayView name);

// The client's address as a rate-limit key: the proxy's X-Forwarded-For when the peer is a
// trusted proxy, IPv6 addresses by their /64 network.
std::string clientKey(const Request& request, const QList<QHostAddress>& trustedProxies);
// The same from the peer's address and its X-Forwarded-For header.
std::string clientKey(const QHostAddress& remote, const QByteArray& forwardedFor,
                      const QList<QHostAddress>& trustedProxies);

}  // namespace nimbral::server
