// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ScriptedHttpResponder.h"

#include <QTcpSocket>
#include <QTimer>

#include <stdexcept>

namespace nimbral::test {

QByteArray ScriptedHttpResponder::Request::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

ScriptedHttpResponder::Answer ScriptedHttpResponder::reply(
    int status, const QByteArray& body, const QByteArray& contentType,
    const QList<QPair<QByteArray, QByteArray>>& headers) {
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\n";
    if (!contentType.isEmpty()) {
        bytes += "content-type: " + contentType + "\r\n";
    }
    for (const auto& [name, value] : headers) {
        bytes += name + ": " + value + "\r\n";
    }
    bytes += "content-length: " + QByteArray::number(body.size()) + "\r\nconnection: close\r\n\r\n";
    return Answer{.bytes = bytes + body};
}

ScriptedHttpResponder::Answer ScriptedHttpResponder::silence() {
    return Answer{.stall = true};
}

ScriptedHttpResponder::Answer ScriptedHttpResponder::headThenStall(int status) {
    return Answer{.bytes = "HTTP/1.1 " + QByteArray::number(status) +
                           " Scripted\r\ncontent-type: application/json\r\n"
                           "content-length: 100\r\n\r\n{\"vault\":",
                  .stall = true};
}

ScriptedHttpResponder::Answer ScriptedHttpResponder::endless(bool chunked, qint64 budget) {
    const QByteArray piece(64 * 1024, ' ');
    QByteArray head = "HTTP/1.1 200 Scripted\r\ncontent-type: application/json\r\n";
    head += chunked ? "transfer-encoding: chunked\r\n" : "content-length: 3221225472\r\n";
    head += "\r\n";
    return Answer{
        .bytes = head,
        .endlessPiece =
            chunked ? QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n" : piece,
        .endlessBudget = budget,
    };
}

ScriptedHttpResponder::ScriptedHttpResponder() {
    if (!_server.listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("the scripted responder cannot listen");
    }
    QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
        while (QTcpSocket* socket = _server.nextPendingConnection()) {
            _pending.insert(socket, {});
            QObject::connect(socket, &QTcpSocket::readyRead, &_server,
                             [this, socket] { onReadable(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, &_server, [this, socket] {
                _pending.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

ScriptedHttpResponder::~ScriptedHttpResponder() {
    QObject::disconnect(&_server, nullptr, nullptr, nullptr);
}

SyncServerAddress ScriptedHttpResponder::address(const QString& path) const {
    return *SyncServerAddress::parse(
        QStringLiteral("http://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path));
}

void ScriptedHttpResponder::enqueue(Answer answer) {
    _answers.append(std::move(answer));
}

void ScriptedHttpResponder::onReadable(QTcpSocket* socket) {
    QByteArray& buffer = _pending[socket];
    buffer += socket->readAll();
    // Every answer closes its connection (or stalls it), so a connection carries one request:
    // the head, then content-length bytes of body.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return;
    }
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    Request request;
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name == "content-length") {
            length = value.toLongLong();
        }
    }
    if (buffer.size() < headEnd + 4 + length) {
        return;
    }
    request.body = buffer.mid(headEnd + 4, length);
    buffer.clear();
    _requests.append(request);

    const Answer answer =
        _answers.isEmpty() ? reply(599, R"({"error":"NO_SCRIPTED_ANSWER"})") : _answers.takeFirst();
    if (!answer.endlessPiece.isEmpty()) {
        writeEndless(socket, answer);
        return;
    }
    socket->write(answer.bytes);
    if (!answer.stall) {
        socket->disconnectFromHost();
    }
}

void ScriptedHttpResponder::writeEndless(QTcpSocket* socket, const Answer& answer) {
    _endlessWritten = 0;
    _endlessEnded = false;
    _endlessSpent = false;
    socket->write(answer.bytes);
    // A piece a millisecond, and only while little waits to go out: Qt's HTTP thread hands what
    // it read to the client of this same thread in one batch while more keeps coming, so a
    // stream without pauses would be seen late; with them the count of written bytes follows
    // what the client took.
    auto* pace = new QTimer(socket);
    pace->setTimerType(Qt::PreciseTimer);
    pace->setInterval(1);
    QObject::connect(pace, &QTimer::timeout, socket,
                     [this, socket, pace, queued = qint64(answer.bytes.size()),
                      piece = answer.endlessPiece, budget = answer.endlessBudget]() mutable {
                         if (socket->state() != QAbstractSocket::ConnectedState) {
                             pace->stop();
                             return;
                         }
                         if (socket->bytesToWrite() >= 2 * piece.size()) {
                             return;
                         }
                         if (queued + piece.size() > budget) {
                             _endlessSpent = true;
                             pace->stop();
                             socket->disconnectFromHost();
                             return;
                         }
                         socket->write(piece);
                         queued += piece.size();
                     });
    QObject::connect(socket, &QTcpSocket::bytesWritten, &_server,
                     [this](qint64 written) { _endlessWritten += written; });
    QObject::connect(socket, &QTcpSocket::disconnected, &_server, [this] { _endlessEnded = true; });
    QObject::connect(socket, &QTcpSocket::errorOccurred, &_server,
                     [this] { _endlessEnded = true; });
    pace->start();
}

}  // namespace nimbral::test
