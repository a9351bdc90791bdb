// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "SyncTestServer.h"

#include "support/sync/LocalSyncService.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <chrono>

namespace nimbral::server::test {

namespace {
Backend currentBackend = Backend::sqlite;
}  // namespace

Backend backendUnderTest() {
    return currentBackend;
}

std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::postgres ? "Postgres" : "Sqlite";
}

void PrintTo(Backend backend, std::ostream* out) {
    *out << (backend == Backend::postgres ? "PostgreSQL" : "SQLite");
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

namespace {

QString randomHex(int bytes) {
    QByteArray data(bytes, '\0');
    for (char& c : data) {
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    }
    return QString::fromLatin1(data.toHex());
}

// Runs one statement through a short-lived connection to a SQLite file or a PostgreSQL URL.
bool runStatement(const QString& location, const QString& statement, QString& error,
                  QVariantList* values = nullptr) {
    const QString name = QStringLiteral("nimbral-test-admin-") + randomHex(4);
    bool ok = false;
    {
        const bool postgres = location.startsWith(QLatin1String("postgresql://"));
        QSqlDatabase db = QSqlDatabase::addDatabase(
            postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
        if (postgres) {
            const QUrl url(location);
            db.setHostName(url.host());
            db.setPort(url.port(5432));
            db.setUserName(url.userName(QUrl::FullyDecoded));
            db.setPassword(url.password(QUrl::FullyDecoded));
            db.setDatabaseName(url.path().mid(1));
        } else {
            db.setDatabaseName(location);
        }
        if (db.open()) {
            QSqlQuery query(db);
            ok = query.exec(statement);
            error = query.lastError().text();
            while (values && ok && query.next()) {
                values->append(query.value(0));
            }
        } else {
            error = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

}  // namespace

TestDatabase::TestDatabase() {
    if (backendUnderTest() == Backend::sqlite) {
        QTemporaryDir dir;
        dir.setAutoRemove(false);
        _tempDir = dir.path();
        _location = dir.filePath(QStringLiteral("sync.sqlite3"));
        return;
    }
    const QString admin = qEnvironmentVariable("NIMBRAL_TEST_POSTGRES_URL");
    if (admin.isEmpty()) {
        _skipReason = QStringLiteral(
            "no PostgreSQL server: run under scripts/with-postgres, which sets "
            "NIMBRAL_TEST_POSTGRES_URL");
        return;
    }
    QUrl url(admin);
    _postgresName = QStringLiteral("nimbral_test_") + randomHex(8);
    QString error;
    if (!runStatement(admin, QStringLiteral("CREATE DATABASE ") + _postgresName, error)) {
        _skipReason = QStringLiteral("cannot create a test database: ") + error;
        _postgresName.clear();
        return;
    }
    _password = url.password(QUrl::FullyDecoded);
    url.setPath(QLatin1Char('/') + _postgresName);
    _location = url.toString();
}

TestDatabase::~TestDatabase() {
    if (!_tempDir.isEmpty()) {
        QDir(_tempDir).removeRecursively();
    }
    if (!_postgresName.isEmpty()) {
        QString error;
        runStatement(
            qEnvironmentVariable("NIMBRAL_TEST_POSTGRES_URL"),
            QStringLiteral("DROP DATABASE ") + _postgresName + QStringLiteral(" WITH (FORCE)"),
            error);
    }
}

QVariantList TestDatabase::values(const QString& sql) const {
    QVariantList result;
    QString error;
    EXPECT_TRUE(runStatement(_location, sql, error, &result)) << error.toStdString();
    return result;
}

MicrosClock TestClock::clock() const {
    auto now = _now;
    return [now] { return now->load(); };
}

std::string Reply::error() const {
    if (json.is_object() && json.contains("error") && json["error"].is_string()) {
        return json["error"].get<std::string>();
    }
    return {};
}

Reply HttpClient::get(const QString& pathAndQuery, const std::string& token,
                      const Headers& headers) {
    return send("GET", pathAndQuery, {}, token, headers);
}

Reply HttpClient::post(const QString& path, const nlohmann::json& body, const std::string& token,
                       const Headers& headers) {
    return send("POST", path, QByteArray::fromStdString(body.dump()), token, headers);
}

Reply HttpClient::send(const QByteArray& method, const QString& pathAndQuery,
                       const QByteArray& body, const std::string& token, const Headers& headers) {
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(_port).arg(pathAndQuery)));
    request.setRawHeader("accept", "application/json");
    request.setRawHeader("content-type", "application/json");
    if (!token.empty()) {
        request.setRawHeader("authorization", QByteArray("Bearer ") + token.c_str());
    }
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }
    QNetworkReply* reply = _manager.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(120'000, &loop, [reply] { reply->abort(); });
    if (!reply->isFinished()) {
        loop.exec();
    }
    Reply result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.raw = reply->readAll();
    result.retryAfter = reply->rawHeader("retry-after");
    result.json = nlohmann::json::parse(result.raw.constBegin(), result.raw.constEnd(), nullptr,
                                        /*allow_exceptions=*/false);
    reply->deleteLater();
    return result;
}

RawConnection::RawConnection(quint16 port) : RawConnection(port, QHostAddress()) {}

RawConnection::RawConnection(quint16 port, const QHostAddress& from) {
    QObject::connect(&_socket, &QTcpSocket::disconnected, [this] { _closed = true; });
    if (!from.isNull()) {
        _socket.bind(from);
    }
    _socket.connectToHost(QHostAddress::LocalHost, port);
    waitUntil(
        [this] { return isConnected() || _socket.state() == QAbstractSocket::UnconnectedState; });
}

void RawConnection::send(const QByteArray& bytes) {
    _socket.write(bytes);
    _socket.flush();
}

void RawConnection::take() {
    _received += _socket.readAll();
    if (_socket.state() == QAbstractSocket::UnconnectedState) {
        _closed = true;
    }
}

QByteArray RawConnection::readAnswer() {
    qsizetype length = -1;
    waitUntil([&] {
        take();
        const qsizetype headEnd = _received.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            return _closed;
        }
        qint64 bodyLength = 0;
        for (const QByteArray& line : _received.left(headEnd).split('\n')) {
            if (line.toLower().startsWith("content-length:")) {
                bodyLength = line.mid(15).trimmed().toLongLong();
            }
        }
        if (_received.startsWith("HTTP/1.1 1")) {
            bodyLength = 0;  // 100 Continue has no body
        }
        if (_received.size() >= headEnd + 4 + bodyLength) {
            length = headEnd + 4 + bodyLength;
            return true;
        }
        return _closed;
    });
    const QByteArray answer = length < 0 ? _received : _received.left(length);
    _received.remove(0, answer.size());
    return answer;
}

bool RawConnection::waitForClose(int timeoutMs) {
    return waitUntil(
        [this] {
            take();
            _received.clear();
            return _closed;
        },
        timeoutMs);
}

int statusOf(const QByteArray& answer) {
    if (!answer.startsWith("HTTP/1.1 ")) {
        return 0;
    }
    return answer.mid(9, 3).toInt();
}

ChatSocket::ChatSocket() : _socket(std::make_unique<QWebSocket>()) {
    QObject::connect(_socket.get(), &QWebSocket::connected, [this] { _open = true; });
    QObject::connect(_socket.get(), &QWebSocket::disconnected, [this] { _closed = true; });
    QObject::connect(_socket.get(), &QWebSocket::textMessageReceived,
                     [this](const QString& message) { _messages.append(message); });
}

bool ChatSocket::open(quint16 port, const std::string& token, const QString& path) {
    QUrl url(QStringLiteral("ws://127.0.0.1:%1%2").arg(port).arg(path));
    url.setQuery(QStringLiteral("token=") +
                 QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(token))));
    _socket->open(url);
    waitUntil([this] { return _open || _closed; });
    return _open;
}

bool ChatSocket::waitForClose() {
    return waitUntil([this] { return _closed; });
}

bool ChatSocket::waitForMessages(int count) {
    return waitUntil([this, count] { return _messages.size() >= count; });
}

int ChatSocket::closeCode() const {
    return _socket->closeCode();
}

void ServerTest::SetUp() {
    currentBackend = GetParam();
    _database = std::make_unique<TestDatabase>();
    if (!_database->available()) {
        GTEST_SKIP() << _database->skipReason().toStdString();
    }
}

void ServerTest::TearDown() {
    _clients.clear();
    _servers.clear();
    _database.reset();
}

ServerConfig ServerTest::baseConfig() const {
    ServerConfig config = nimbral::test::LocalSyncService::testConfig(_database->location());
    config.sessionCheckIntervalMs = 100;
    config.clock = _clock.clock();
    // Tests create their accounts by signing in, trusted proxy or not.
    config.registration = ServerConfig::Registration::open;
    return config;
}

quint16 ServerTest::start(ServerConfig config) {
    config.instanceName = QStringLiteral("instance-%1").arg(_servers.size());
    _servers.push_back(std::make_unique<SyncServer>(config));
    QString error;
    const quint16 port = _servers.back()->listen(error);
    EXPECT_NE(port, 0) << error.toStdString();
    _clients.push_back(std::make_unique<HttpClient>(port));
    return port;
}

nlohmann::json ServerTest::connectBody(const std::string& email, const std::string& password,
                                       const std::string& deviceName) const {
    return {{"email", email},
            {"authPassword", password},
            {"deviceName", deviceName},
            {"publicKey", "desktop-client:" + deviceName},
            {"encryptedVaultKey", "local-device-package:" + deviceName}};
}

Account ServerTest::connect(const std::string& email, const std::string& password,
                            const std::string& deviceName, int instance) {
    const Reply reply =
        http(instance).post("/auth/connect", connectBody(email, password, deviceName));
    EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
    Account account{email, password, {}, {}, {}};
    if (reply.status == 200) {
        account.userId = reply.json.value("userId", "");
        account.deviceId = reply.json.value("deviceId", "");
        account.token = reply.json.value("token", "");
    }
    return account;
}

Reply ServerTest::upload(const Account& account, qint64 baseVersion, const std::string& blob,
                         int instance) {
    return http(instance).post("/vault/versions", uploadBody(baseVersion, blob), account.token);
}

std::string sampleBlob(const std::string& marker, std::size_t padding) {
    nlohmann::ordered_json bundle;
    bundle["version"] = 3;
    bundle["vault"] = {{"nonce", "bm9uY2U="}, {"ciphertext", marker + std::string(padding, 'A')}};
    bundle["updatedAt"] = "2025-03-14T09:26:53.589";
    return bundle.dump();
}

nlohmann::json uploadBody(qint64 baseVersion, const std::string& blob) {
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(blob), QCryptographicHash::Sha256)
            .toHex();
    return {{"baseVersion", baseVersion},
            {"encryptedBlob", blob},
            {"blobNonce", "bm9uY2U="},
            {"blobHash", hash.toStdString()}};
}

std::string sampleChatKey(unsigned char seed) {
    return QByteArray(32, static_cast<char>(seed)).toBase64().toStdString();
}

}  // namespace nimbral::server::test
