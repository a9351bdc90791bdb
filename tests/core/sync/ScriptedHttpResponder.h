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
    };

    // A whole answer: status line, the given headers, content-length, "connection: close".
    static Answer reply(int status, const QByteArray& body,
                        const QByteArray& contentType = "application/json",
                        const QList<QPair<QByteArray, QByteArray>>& headers = {});
    // Nothing at all: the client waits for the head.
    static Answer silence();
    // A head promising a body that never comes after its first bytes.
    static Answer headThenStall(int status);

    ScriptedHttpResponder();
    ~ScriptedHttpResponder();
    ScriptedHttpResponder(const ScriptedHttpResponder&) = delete;
    ScriptedHttpResponder& operator=(const ScriptedHttpResponder&) = delete;

    // http://127.0.0.1:PORT followed by path.
    SyncServerAddress address(const QString& path = {}) const;
    void enqueue(Answer answer);
    const QList<Request>& requests() const { return _requests; }

private:
    void onReadable(QTcpSocket* socket);

    QTcpServer _server;
    QHash<QTcpSocket*, QByteArray> _pending;
    QList<Answer> _answers;
    QList<Request> _requests;
};

}  // namespace nimbral::test
