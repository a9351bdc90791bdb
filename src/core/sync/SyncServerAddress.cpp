#include "core/sync/SyncServerAddress.h"

#include <QHostAddress>

namespace nimbral {

namespace {
bool isLoopback(const QString& host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
}  // namespace

std::optional<SyncServerAddress> SyncServerAddress::parse(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() ||
        url.hasFragment()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("https") ||
        (scheme == QStringLiteral("http") && isLoopback(url.host()))) {
        return SyncServerAddress(url);
    }
    return std::nullopt;
}

QUrl SyncServerAddress::socketUrl(const QString& path) const {
    QUrl socket = _url;
    socket.setScheme(_url.scheme() == QStringLiteral("https") ? QStringLiteral("wss")
                                                              : QStringLiteral("ws"));
    socket.setPath(path);
    return socket;
}

}  // namespace nimbral
