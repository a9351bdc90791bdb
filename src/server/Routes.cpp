#include "server/Routes.h"

#include "server/ClientAddress.h"

namespace nimbral::server {

QByteArray methodName(QHttpServerRequest::Method method) {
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

std::string clientKey(const QHttpServerRequest& request,
                      const QList<QHostAddress>& trustedProxies) {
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
