// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "server/MicrosClock.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace nimbral::server {

class AccountStore;
class ChatSocketLink;

// The open /chat/ws sockets. A socket belongs to the session whose token opened it and is closed
// when that session ends (refresh, password change, revoke) or expires, when it leaves a ping
// unanswered too long, or when the session opens more sockets than it may. Sockets only carry
// notifications to the client; what the client sends is ignored.
class ChatSocketHub : public QObject {
    Q_OBJECT

public:
    struct Settings {
        int checkIntervalMs = 30'000;
        int pongTimeoutMs = 30'000;
        int maxSocketsPerSession = 4;
        bool logRequests = true;
    };

    ChatSocketHub(const AccountStore& accounts, MicrosClock clock, Settings settings);
    ~ChatSocketHub() override;

    // Takes a socket fresh from the upgrade: keeps it when its address is /chat/ws with a live
    // session's token, closes it otherwise.
    void accept(std::unique_ptr<ChatSocketLink> socket);

    // Sends {"type":"chat_message"} to every socket of the user.
    void notifyChatMessage(const std::string& userId);
    // Closes the user's sockets whose sessions are no longer live.
    void recheckUser(const std::string& userId);
    // Closes every socket whose session expired or ended, and pings the rest (so that proxies
    // keep idle sockets open).
    void checkAll();

    int openSocketCount() const;

private:
    struct Entry {
        QPointer<ChatSocketLink> socket;
        QPointer<QTimer> pongDeadline;
        std::string userId;
        std::string sessionId;
        qint64 expiresAt = 0;
    };

    bool isLive(const Entry& entry, qint64 now) const;
    void closeEnded(const std::string* onlyUserId);
    void forget(ChatSocketLink* socket);

    const AccountStore& _accounts;
    MicrosClock _clock;
    Settings _settings;
    std::vector<Entry> _entries;
    QTimer _check;
};

}  // namespace nimbral::server
