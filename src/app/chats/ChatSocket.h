#pragma once

#include <QWebSocket>

namespace nimbral {

// The live socket carries only notifications of a few dozen bytes ({"type":"chat_message"}): a
// frame or a message longer than this closes the socket undelivered, so the service cannot make
// the client hold more.
inline constexpr quint64 chatSocketMaxIncomingBytes = 64 * 1024;

// A socket for the live notifications, with its incoming limits set.
inline QWebSocket* newChatSocket(QObject* parent) {
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, parent);
    socket->setMaxAllowedIncomingFrameSize(chatSocketMaxIncomingBytes);
    socket->setMaxAllowedIncomingMessageSize(chatSocketMaxIncomingBytes);
    return socket;
}

}  // namespace nimbral
