// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "server/ChatSocketHub.h"
#include "server/ServerConfig.h"
#include "server/SyncServer.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QSemaphore>
#include <QStringList>
#include <QTcpSocket>
#include <QWebSocket>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nimbral::server::test {

enum class Backend { sqlite, postgres };

// The backend of the running test: every server test runs once per backend, named
// Backends/Suite.Test/Sqlite and Backends/Suite.Test/Postgres.
Backend backendUnderTest();
std::string backendName(const ::testing::TestParamInfo<Backend>& info);
void PrintTo(Backend backend, std::ostream* out);

#define NIMBRAL_FOR_EACH_BACKEND(suite)                                                     \
    INSTANTIATE_TEST_SUITE_P(Backends, suite,                                               \
                             ::testing::Values(::nimbral::server::test::Backend::sqlite,    \
                                               ::nimbral::server::test::Backend::postgres), \
                             ::nimbral::server::test::backendName)

// Processes events until `done` holds or the wait gives up (a failure, not a measurement).
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30'000);

// A database of its own for one test: a temporary SQLite file, or a new database on the
// PostgreSQL server named by NIMBRAL_TEST_POSTGRES_URL (dropped afterwards).
class TestDatabase {
public:
    TestDatabase();
    ~TestDatabase();
    bool available() const { return !_location.isEmpty(); }
    QString skipReason() const { return _skipReason; }
    // What the server's database option takes.
    QString location() const { return _location; }
    // Credentials that must never show up in logs.
    QString password() const { return _password; }
    // The first column of every row a query gives, read through a connection of the test's own.
    QVariantList values(const QString& sql) const;

private:
    QString _location;
    QString _skipReason;
    QString _password;
    QString _postgresName;
    QString _tempDir;
};

// Time that stands still until a test moves it forward, so that an expiry can be met exactly:
// it starts at 2025-03-14T09:26:53.589Z.
class TestClock {
public:
    static constexpr qint64 kStart = 1'741'944'413'589'000;

    MicrosClock clock() const;
    qint64 now() const { return _now->load(); }
    void advance(qint64 micros) { *_now += micros; }

private:
    std::shared_ptr<std::atomic<qint64>> _now = std::make_shared<std::atomic<qint64>>(kStart);
};

struct Reply {
    int status = 0;
    QByteArray raw;
    nlohmann::json json;    // discarded when the body is not JSON
    QByteArray retryAfter;  // the Retry-After header, if any
    std::string error() const;
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

class HttpClient {
public:
    explicit HttpClient(quint16 port) : _port(port) {}
    Reply get(const QString& pathAndQuery, const std::string& token = {},
              const Headers& headers = {});
    Reply post(const QString& path, const nlohmann::json& body, const std::string& token = {},
               const Headers& headers = {});
    Reply send(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body,
               const std::string& token = {}, const Headers& headers = {});

private:
    quint16 _port;
    QNetworkAccessManager _manager;
};

// A plain TCP connection, for what an HTTP library would never send: heads without bodies,
// trickled bytes, odd headers, a WebSocket that ignores pings.
class RawConnection {
public:
    explicit RawConnection(quint16 port);
    // From another loopback address (127.0.0.0/8), as another client would come.
    RawConnection(quint16 port, const QHostAddress& from);
    bool isConnected() const { return _socket.state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray& bytes);
    // Reads until one whole answer has arrived (head and Content-Length body) or the connection
    // closed; returns it and keeps what follows for the next call.
    QByteArray readAnswer();
    // Reads and drops until the service closes the connection; false when it never does.
    bool waitForClose(int timeoutMs = 30'000);
    bool isClosed() const { return _closed; }
    QTcpSocket& socket() { return _socket; }

private:
    void take();

    QTcpSocket _socket;
    QByteArray _received;
    bool _closed = false;
};

// The status code of an answer's first line, 0 when there is none.
int statusOf(const QByteArray& answer);

// A client's chat socket: collects text frames and notices the close.
class ChatSocket {
public:
    ChatSocket();
    // True once the socket is open (a socket with a refused token opens, then closes).
    bool open(quint16 port, const std::string& token, const QString& path = "/chat/ws");
    bool waitForClose();
    bool waitForMessages(int count);
    bool isOpen() const { return _open; }
    const QStringList& messages() const { return _messages; }
    int closeCode() const;

private:
    std::unique_ptr<QWebSocket> _socket;
    QStringList _messages;
    bool _open = false;
    bool _closed = false;
};

// Holds the worker pool's jobs once closed: each then announces itself and waits for a permit.
struct WorkerGate {
    std::atomic<bool> closed{false};
    std::atomic<int> entered{0};
    QSemaphore permits;

    // A gate, open until closed, installed as the config's hook before each job.
    static std::shared_ptr<WorkerGate> installedIn(ServerConfig& config) {
        auto gate = std::make_shared<WorkerGate>();
        config.beforeEachJob = [gate] {
            if (gate->closed) {
                ++gate->entered;
                gate->permits.tryAcquire(1, 60'000);
            }
        };
        return gate;
    }
};

struct Account {
    std::string email;
    std::string password;
    std::string userId;
    std::string deviceId;
    std::string token;
};

// Starts in-process instances on loopback ephemeral ports over one test database.
class ServerTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override;
    void TearDown() override;

    // Cheap Argon2id, generous rate limits, quick socket checks, quiet logs, the test clock.
    ServerConfig baseConfig() const;
    // Starts an instance (several may share the database); returns its port.
    quint16 start(ServerConfig config);
    quint16 start() { return start(baseConfig()); }
    SyncServer& server(int index = 0) { return *_servers.at(index); }
    HttpClient& http(int index = 0) { return *_clients.at(index); }

    // Connects (creating the account on first use) and expects success.
    Account connect(const std::string& email, const std::string& password = "sync-pass-1",
                    const std::string& deviceName = "PC", int instance = 0);
    nlohmann::json connectBody(const std::string& email, const std::string& password,
                               const std::string& deviceName = "PC") const;
    // Uploads a small vault on top of `baseVersion`; returns the reply.
    Reply upload(const Account& account, qint64 baseVersion, const std::string& blob,
                 int instance = 0);

    std::unique_ptr<TestDatabase> _database;
    TestClock _clock;
    std::vector<std::unique_ptr<SyncServer>> _servers;
    std::vector<std::unique_ptr<HttpClient>> _clients;
};

// A bundle-like JSON text and the members of an upload of it.
std::string sampleBlob(const std::string& marker, std::size_t padding = 0);
nlohmann::json uploadBody(qint64 baseVersion, const std::string& blob);

// A valid chat public key (Base64 of 32 bytes).
std::string sampleChatKey(unsigned char seed);

}  // namespace nimbral::server::test
