// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/sync/SyncServerAddress.h"

#include <QHostAddress>

namespace nimbral {

namespace {

// A host on this machine: plain HTTP to it never leaves the device.
bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

}  // namespace

std::optional<SyncServerAddress> SyncServerAddress::parse(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() ||
        url.hasFragment() || url.port() == 0) {
        return std::nullopt;
    }
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https") ||
        (scheme == QLatin1String("http") && isLoopbackHost(url.host()))) {
        return SyncServerAddress(url);
    }
    return std::nullopt;
}

QUrl SyncServerAddress::socketUrl(const QString& path) const {
    QUrl url;
    url.setScheme(_url.scheme() == QLatin1String("http") ? QStringLiteral("ws")
                                                         : QStringLiteral("wss"));
    url.setHost(_url.host());
    url.setPort(_url.port());
    url.setPath(path);
    return url;
}

}  // namespace nimbral
