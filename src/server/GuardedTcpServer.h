#pragma once

#include <QTcpServer>

namespace nimbral::server {

struct ConnectionLimits {
    qint64 maxBodyBytes = 0;
    int maxHeadBytes = 64 * 1024;
    int idleTimeoutMs = 120'000;
    bool logRejections = true;
};

// The listening socket handed to the HTTP server. Qt's HTTP server (a technology preview in Qt
// 6.4) buffers any request body whole and closes nothing that idles, so every connection gets
// a guard first: it follows request boundaries, refuses oversized or unframed requests before
// their bodies are buffered, answers "Expect: 100-continue", and closes idle connections.
class GuardedTcpServer : public QTcpServer {
public:
    explicit GuardedTcpServer(ConnectionLimits limits, QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    ConnectionLimits _limits;
};

}  // namespace nimbral::server
