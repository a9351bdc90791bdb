// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/Routes.h"

#include "server/ClientAddress.h"

namespace nimbral::server {

namespace {

constexpr std::pair<HttpMethod, const char*> methodNames[] = {
    {HttpMethod::Get, "GET"},       {HttpMethod::Post, "POST"}, {HttpMethod::Put, "PUT"},
    {HttpMethod::Delete, "DELETE"}, {HttpMethod::Head, "HEAD"}, {HttpMethod::Options, "OPTIONS"},
    {HttpMethod::Patch, "PATCH"},
};

}  // namespace

QByteArray methodName(HttpMethod method) {
    for (const auto& [known, name] : methodNames) {
        if (known == method) {
            return name;
        }
    }
    return "-";
}

HttpMethod methodOf(QByteArrayView name) {
    for (const auto& [known, text] : methodNames) {
        if (name == QByteArrayView(text)) {
            return known;
        }
    }
    return HttpMethod::Other;
}

Request::Request(QByteArray method, QByteArray target, Headers headers, QByteArray body,
                 QHostAddress peer)
    : _method(methodOf(method)),
      _methodText(std::move(method)),
      _target(std::move(target)),
      _url(QUrl::fromEncoded(_target)),
      _headers(std::move(headers)),
      _body(std::move(body)),
      _peer(std::move(peer)) {}

QByteArray Request::value(QByteArrayView name) const {
    for (const auto& [key, value] : _headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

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

std::string clientKey(const Request& request, const QList<QHostAddress>& trustedProxies) {
    return clientKey(request.remoteAddress(), request.value("x-forwarded-for"), trustedProxies);
}

std::string clientKey(const QHostAddress& remote, const QByteArray& forwardedFor,
                      const QList<QHostAddress>& trustedProxies) {
    const auto trusted = [&trustedProxies](const QHostAddress& address) {
        for (const QHostAddress& proxy : trustedProxies) {
            if (plainAddress(proxy) == address) {
                return true;
            }
        }
        return false;
    };
    QHostAddress client = plainAddress(remote);
    if (trusted(client)) {
        // The rightmost address that no trusted proxy added is the client's.
        const QList<QByteArray> hops = forwardedFor.split(',');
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
    return addressKey(client);
}

}  // namespace nimbral::server
