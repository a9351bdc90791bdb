// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/chats/ChatSocket.h"

namespace nimbral {

ChatSocket::ChatSocket(std::chrono::milliseconds pingInterval,
                       std::chrono::milliseconds pongTimeout, QObject* parent)
    : QObject(parent), _socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this)) {
    _socket->setObjectName(QStringLiteral("chatSocket"));
    _socket->setMaxAllowedIncomingFrameSize(chatSocketMaxIncomingBytes);
    _socket->setMaxAllowedIncomingMessageSize(chatSocketMaxIncomingBytes);
    _pingTimer.setInterval(pingInterval);
    _pongDeadline.setSingleShot(true);
    _pongDeadline.setInterval(pongTimeout);
    connect(&_pingTimer, &QTimer::timeout, this, &ChatSocket::ping);
    // No pong: the connection is gone without a close (a sleep, a dropped route, a proxy that
    // forgot it), and nothing would ever arrive on it again.
    connect(&_pongDeadline, &QTimer::timeout, this, [this] { end(true); });
    connect(_socket, &QWebSocket::connected, this, [this] {
        _pingTimer.start();
        Q_EMIT connected();
    });
    connect(_socket, &QWebSocket::pong, &_pongDeadline, &QTimer::stop);
    connect(_socket, &QWebSocket::textMessageReceived, this, &ChatSocket::textReceived);
    connect(_socket, &QWebSocket::disconnected, this, [this] { end(false); });
    connect(_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this] { end(false); });
}

ChatSocket::~ChatSocket() {
    _ended = true;
    _socket->disconnect(this);
}

void ChatSocket::open(const QUrl& url) {
    _socket->open(url);
}

void ChatSocket::close() {
    _ended = true;
    _pingTimer.stop();
    _pongDeadline.stop();
    _socket->close();
}

void ChatSocket::ping() {
    if (_socket->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    _socket->ping();
    // The deadline runs from the first ping left unanswered.
    if (!_pongDeadline.isActive()) {
        _pongDeadline.start();
    }
}

void ChatSocket::end(bool abort) {
    if (_ended) {
        return;
    }
    _ended = true;
    _pingTimer.stop();
    _pongDeadline.stop();
    if (abort) {
        _socket->abort();
    }
    Q_EMIT ended();
}

}  // namespace nimbral
