// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/sync/SyncServerAddress.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QTcpServer>

class QTcpSocket;

namespace nimbral::test {

// A loopback HTTP/1.1 responder for answers that a real service never gives: each complete
// request gets the next scripted answer, and every request is kept as it arrived. Without a
// scripted answer left, a request gets 599.
class ScriptedHttpResponder {
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        // Names lower-cased, in the order sent.
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        QByteArray header(const QByteArray& name) const;
    };

    struct Answer {
        QByteArray bytes;
        // The connection stays open after the bytes, and nothing more is sent.
        bool stall = false;
        // After the bytes: this piece again and again, as fast as the client reads, until the
        // client closes the connection or `endlessBudget` bytes in all were written; then the
        // connection closes.
        QByteArray endlessPiece;
        qint64 endlessBudget = 0;
    };

    // A whole answer: status line, the given headers, content-length, "connection: close".
    static Answer reply(int status, const QByteArray& body,
                        const QByteArray& contentType = "application/json",
                        const QList<QPair<QByteArray, QByteArray>>& headers = {});
    // Nothing at all: the client waits for the head.
    static Answer silence();
    // A head promising a body that never comes after its first bytes.
    static Answer headThenStall(int status);
    // A 200 whose body does not end: chunks without end, or a declared length of 3 GiB that its
    // bytes never reach. Written until the client closes or `budget` bytes went out.
    static Answer endless(bool chunked, qint64 budget);

    ScriptedHttpResponder();
    ~ScriptedHttpResponder();
    ScriptedHttpResponder(const ScriptedHttpResponder&) = delete;
    ScriptedHttpResponder& operator=(const ScriptedHttpResponder&) = delete;

    // http://127.0.0.1:PORT followed by path.
    SyncServerAddress address(const QString& path = {}) const;
    void enqueue(Answer answer);
    const QList<Request>& requests() const { return _requests; }
    // The bytes that the last endless answer wrote to the client, head included; whether its
    // connection has ended; and whether it ended because the budget ran out, not the client.
    qint64 endlessWritten() const { return _endlessWritten; }
    bool endlessEnded() const { return _endlessEnded; }
    bool endlessSpent() const { return _endlessSpent; }

private:
    void onReadable(QTcpSocket* socket);
    void writeEndless(QTcpSocket* socket, const Answer& answer);

    QTcpServer _server;
    QHash<QTcpSocket*, QByteArray> _pending;
    QList<Answer> _answers;
    QList<Request> _requests;
    qint64 _endlessWritten = 0;
    bool _endlessEnded = false;
    bool _endlessSpent = false;
};

}  // namespace nimbral::test
