// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/ChatSocketHub.h"

#include "core/sync/ChatProtocol.h"
#include "server/AccountStore.h"
#include "server/ApiError.h"
#include "server/HttpTransport.h"
#include "server/Log.h"

#include <QUrlQuery>

#include <algorithm>

namespace nimbral::server {

namespace {

// The WebSocket close code for a policy violation.
constexpr std::uint16_t policyViolated = 1008;

void closeSocket(ChatSocketLink* socket, const QString& reason) {
    socket->close(policyViolated, reason);
    // A peer that never answers the close frame loses the connection anyway.
    QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
}

}  // namespace

ChatSocketHub::ChatSocketHub(const AccountStore& accounts, MicrosClock clock, Settings settings)
    : _accounts(accounts), _clock(std::move(clock)), _settings(settings) {
    _check.setInterval(_settings.checkIntervalMs);
    QObject::connect(&_check, &QTimer::timeout, this, &ChatSocketHub::checkAll);
    _check.start();
}

ChatSocketHub::~ChatSocketHub() {
    for (Entry& entry : _entries) {
        if (entry.socket) {
            entry.socket->disconnect(this);
            delete entry.socket.data();
        }
    }
}

void ChatSocketHub::accept(std::unique_ptr<ChatSocketLink> owned) {
    ChatSocketLink* socket = owned.release();
    socket->setParent(this);
    QObject::connect(socket, &ChatSocketLink::disconnected, this, [this, socket] {
        forget(socket);
        socket->deleteLater();
    });

    const QUrl url = socket->requestUrl();
    std::optional<SessionInfo> session;
    const QString socketPath = QString::fromLatin1(chatprotocol::socketPath);
    if (url.path() == socketPath) {
        const std::string token =
            QUrlQuery(url)
                .queryItemValue(QString::fromLatin1(chatprotocol::tokenParameter),
                                QUrl::FullyDecoded)
                .toStdString();
        if (!token.empty() && token.size() <= 512) {
            try {
                session = _accounts.sessionByToken(token, _clock());
            } catch (const ApiError&) {
                session.reset();
            }
        }
    }
    if (_settings.logRequests) {
        logLine(QStringLiteral("GET %1 %2")
                    .arg(url.path() == socketPath ? socketPath : QStringLiteral("-"),
                         session ? QStringLiteral("101") : QStringLiteral("401")));
    }
    if (!session) {
        closeSocket(socket, QStringLiteral("unauthorized"));
        return;
    }
    // A session needs one socket; a client that reconnects faster than its old sockets die
    // keeps the newest ones.
    std::vector<ChatSocketLink*> sameSession;
    for (const Entry& entry : _entries) {
        if (entry.socket && entry.sessionId == session->sessionId) {
            sameSession.push_back(entry.socket);
        }
    }
    const auto surplus =
        static_cast<qsizetype>(sameSession.size()) - (_settings.maxSocketsPerSession - 1);
    for (qsizetype i = 0; i < surplus; ++i) {
        forget(sameSession[static_cast<std::size_t>(i)]);
        closeSocket(sameSession[static_cast<std::size_t>(i)], QStringLiteral("too many sockets"));
    }

    // A peer that stops answering pings is gone (or holds the socket on purpose): let it go.
    auto* pongDeadline = new QTimer(socket);
    pongDeadline->setSingleShot(true);
    pongDeadline->setInterval(_settings.pongTimeoutMs);
    QObject::connect(pongDeadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
    QObject::connect(socket, &ChatSocketLink::pong, pongDeadline, &QTimer::stop);
    _entries.push_back(
        {socket, pongDeadline, session->userId, session->sessionId, session->expiresAt});
}

void ChatSocketHub::notifyChatMessage(const std::string& userId) {
    // {"type":"chat_message"}
    const QString notification = QStringLiteral("{\"%1\":\"%2\"}")
                                     .arg(QLatin1String(chatprotocol::member::type),
                                          QLatin1String(chatprotocol::chatMessageType));
    for (const Entry& entry : _entries) {
        if (entry.socket && entry.userId == userId) {
            entry.socket->sendTextMessage(notification);
        }
    }
}

bool ChatSocketHub::isLive(const Entry& entry, qint64 now) const {
    if (entry.expiresAt <= now) {
        return false;
    }
    try {
        return _accounts.sessionById(entry.sessionId, now).has_value();
    } catch (const ApiError&) {
        return true;  // the database is unreachable: keep the socket until we know
    }
}

void ChatSocketHub::closeEnded(const std::string* onlyUserId) {
    const qint64 now = _clock();
    std::vector<ChatSocketLink*> ended;
    for (const Entry& entry : _entries) {
        if (!entry.socket || (onlyUserId && entry.userId != *onlyUserId)) {
            continue;
        }
        if (!isLive(entry, now)) {
            ended.push_back(entry.socket);
        } else if (!onlyUserId) {
            entry.socket->ping();
            // Pings keep coming; the deadline runs from the first one left unanswered.
            if (entry.pongDeadline && !entry.pongDeadline->isActive()) {
                entry.pongDeadline->start();
            }
        }
    }
    for (ChatSocketLink* socket : ended) {
        forget(socket);
        closeSocket(socket, QStringLiteral("session ended"));
    }
}

void ChatSocketHub::recheckUser(const std::string& userId) {
    closeEnded(&userId);
}

void ChatSocketHub::checkAll() {
    closeEnded(nullptr);
}

void ChatSocketHub::forget(ChatSocketLink* socket) {
    std::erase_if(_entries, [socket](const Entry& entry) {
        return !entry.socket || entry.socket.data() == socket;
    });
}

int ChatSocketHub::openSocketCount() const {
    return static_cast<int>(std::count_if(_entries.begin(), _entries.end(), [](const Entry& entry) {
        return !entry.socket.isNull();
    }));
}

}  // namespace nimbral::server
