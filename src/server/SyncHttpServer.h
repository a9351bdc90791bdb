#pragma once

#include "server/HttpFraming.h"
#include "server/Routes.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QPointer>

#include <QCoroTask>

#include <deque>
#include <memory>
#include <unordered_map>

namespace nimbral::server {

class ChatSocketHub;
class GuardedTcpServer;
struct ServerConfig;
struct ServiceContext;

// The HTTP face of the service: one fixed table of routes, JSON answers, errors as
// {"error", "message"}, and one log line per request with its method, route and status.
// Upgrades to /chat/ws go to the chat sockets' hub. Routes with a step on the worker pool answer
// when it is done; the answers on one connection still go out in the order of its requests.
class SyncHttpServer : public QAbstractHttpServer {
public:
    SyncHttpServer(const ServerConfig& config, const ServiceContext& context, Routes routes,
                   ChatSocketHub& hub, QObject* parent = nullptr);

    // Lets every answer that waits for the worker pool finish; called before the stores go.
    void finishDeferredAnswers();

    // Serves the connections of this listening socket.
    void serve(GuardedTcpServer* server);

    // Whether a body of this length may follow the head: the endpoint's limit, and a live
    // session for anything larger than a small body.
    BodyCheck checkBody(const RequestHead& head, qint64 length) const;

    // Answers a request that the connection's guard read itself (BodyCheck::take), in its place
    // among the connection's answers.
    void answerTaken(QTcpSocket* socket, const RequestHead& head, QByteArray body);

    // Whether an answer on this connection is still being worked on.
    bool answerPending(const QTcpSocket* socket) const;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    // An answer's place in its connection's line of answers.
    struct AnswerSlot {
        QByteArray head;
        QByteArray body;
        bool ready = false;
        bool closeAfter = false;
    };

    const Route* routeFor(const QByteArray& method, const QString& path) const;
    qint64 maxBodyBytes(BodySize size) const;
    // The request's route; throws 404, 405 or 413.
    const Route& resolve(const Request& request, QString& routePath) const;
    QCoro::Task<> answerLater(const Route& route, RequestCopy request, QPointer<QTcpSocket> socket,
                              std::shared_ptr<AnswerSlot> slot, QByteArray method,
                              QString routePath);
    void encode(const Answer& answer, AnswerSlot& slot) const;
    std::shared_ptr<AnswerSlot> reserveSlot(QTcpSocket* socket);
    // Writes the answers at the front of the connection's line that are ready.
    void release(QTcpSocket* socket);
    void answerNow(QTcpSocket* socket, const Answer& answer, bool closeAfter = false);
    void logAnswer(const QByteArray& method, const QString& routePath, int status) const;

    const ServerConfig& _config;
    const ServiceContext& _context;
    Routes _routes;
    QPointer<GuardedTcpServer> _guard;
    std::unordered_map<const QTcpSocket*, std::deque<std::shared_ptr<AnswerSlot>>> _lines;
    int _deferred = 0;
};

}  // namespace nimbral::server
