// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace nimbral {

// The address of the user's own sync service. Only https:// is accepted, or http:// to a
// loopback host (a service on the same machine); the chat socket uses the same host with wss://
// (ws:// for a loopback http:// address).
class SyncServerAddress {
public:
    // The environment variable that prefills the address when none is stored.
    static constexpr const char* environmentVariable = "NIMBRAL_SYNC_URL";
    // Where the address of the last successful connect is kept, beside the sync account.
    static constexpr const char* storageKey = "qb.syncServerAddress";

    // None when the text is not an acceptable address. Surrounding spaces are ignored.
    static std::optional<SyncServerAddress> parse(const QString& text);

    // The origin (and any path) the API's paths resolve against.
    const QUrl& url() const { return _url; }
    QString text() const { return _url.toString(); }
    // The chat socket's address for a path such as "/chat/ws".
    QUrl socketUrl(const QString& path) const;

    bool operator==(const SyncServerAddress&) const = default;

private:
    explicit SyncServerAddress(QUrl url) : _url(std::move(url)) {}
    QUrl _url;
};

}  // namespace nimbral
