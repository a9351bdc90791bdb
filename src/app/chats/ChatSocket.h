// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <chrono>

namespace nimbral {

// The live socket carries only notifications of a few dozen bytes ({"type":"chat_message"}): a
// frame or a message longer than this closes the socket undelivered, so the service cannot make
// the client hold more.
inline constexpr quint64 chatSocketMaxIncomingBytes = 64 * 1024;

// One live socket to the sync service: its incoming limits, its pings, and the watchdog that
// gives it up when a pong does not come in time (a connection dropped without a close is
// otherwise never noticed). It tells that it connected, every text frame that arrived (binary
// frames carry nothing for this client), and that it ended: closed by the service, failed or
// given up, once. Reading the frames and opening another socket are its owner's.
class ChatSocket : public QObject {
    Q_OBJECT

public:
    ChatSocket(std::chrono::milliseconds pingInterval, std::chrono::milliseconds pongTimeout,
               QObject* parent = nullptr);
    ~ChatSocket() override;

    void open(const QUrl& url);
    // Closes the connection; ended() does not follow.
    void close();

    // The WebSocket itself, named "chatSocket", for tests.
    const QWebSocket& webSocket() const { return *_socket; }

Q_SIGNALS:
    void connected();
    void textReceived(const QString& frame);
    void ended();

private:
    void ping();
    void end(bool abort);

    QWebSocket* _socket;
    // While connected: the next ping, and the wait for its pong.
    QTimer _pingTimer{this};
    QTimer _pongDeadline{this};
    bool _ended = false;
};

}  // namespace nimbral
