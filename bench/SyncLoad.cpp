// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A load of many devices on running nimbral-sync instances, over loopback, with bounded loops:
// every device polls the latest vault version and now and then uploads a 1 MiB vault, chat
// senders write to each other, one account keeps a 64 MiB upload in flight, and a burst of
// sign-ins comes a third of the way in. Prints the requests per second and the latency of each
// kind of request; the figure that matters is the p99 of a poll.
//
//   nimbral_sync_load --url http://127.0.0.1:8787 [--url http://127.0.0.1:8788] [--devices 200]
//
// The service needs limits fit for one address carrying many clients (bench/sync-load starts it
// so): a high sign-in burst and connection caps, open registration.
//
// With --attack, a thread of its own also runs, over and over until the end, what an outsider
// would try (the probes of the service's transport): handshakes with a wrong token closed at
// once, a folded header hiding a 600 MiB sign-in, bodies trickled a byte every few seconds,
// pipelined downloads of the large vault that are never read, and large uploads that stop
// halfway. The polls are then the bystander's latency; bench/sync-load prints the service's peak
// memory.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

struct Reply {
    int status = 0;  // 0: the connection failed
    QByteArray body;
    double millis = 0;
};

using ReplyHandler = std::function<void(const Reply&)>;

// One keep-alive HTTP/1.1 connection that sends one request at a time, in order; reconnects
// when the service closed it.
class Link : public QObject {
public:
    explicit Link(QUrl base) : _base(std::move(base)) {
        QObject::connect(&_socket, &QTcpSocket::readyRead, this, [this] { read(); });
        QObject::connect(&_socket, &QTcpSocket::connected, this, [this] { writeFront(); });
        QObject::connect(&_socket, &QTcpSocket::disconnected, this, [this] { lost(); });
        QObject::connect(&_socket, &QTcpSocket::errorOccurred, this, [this] {
            if (_socket.state() != QAbstractSocket::ConnectedState) {
                lost();
            }
        });
    }

    ~Link() override {
        // The socket goes after the queue: its last signals must not reach this half-gone link.
        QObject::disconnect(&_socket, nullptr, this, nullptr);
    }

    void send(const QByteArray& method, const QByteArray& path, const QByteArray& body,
              const std::string& token, ReplyHandler handler) {
        QByteArray text =
            method + ' ' + path + " HTTP/1.1\r\nHost: " + _base.host().toLatin1() + "\r\n";
        if (!token.empty()) {
            text += "Authorization: Bearer " + QByteArray::fromStdString(token) + "\r\n";
        }
        if (!body.isEmpty()) {
            text += "Content-Type: application/json\r\n";
        }
        text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
        _queue.push_back({text, body, std::move(handler)});
        if (_queue.size() == 1) {
            start();
        }
    }

    bool busy() const { return !_queue.empty(); }

private:
    struct Pending {
        QByteArray head;
        QByteArray body;
        ReplyHandler handler;
    };

    // A request's time runs from here: a connection made anew counts in it.
    void start() {
        _received.clear();
        _clock.start();
        if (_socket.state() == QAbstractSocket::ConnectedState) {
            writeFront();
        } else if (_socket.state() == QAbstractSocket::UnconnectedState) {
            _socket.connectToHost(_base.host(), quint16(_base.port()));
        }
    }

    void writeFront() {
        if (_queue.empty()) {
            return;
        }
        _socket.write(_queue.front().head);
        _socket.write(_queue.front().body);
    }

    void read() {
        _received += _socket.readAll();
        const qsizetype headEnd = _received.indexOf("\r\n\r\n");
        if (headEnd < 0 || _queue.empty()) {
            return;
        }
        qint64 length = 0;
        for (const QByteArray& line : _received.left(headEnd).split('\n')) {
            if (line.toLower().startsWith("content-length:")) {
                length = line.mid(15).trimmed().toLongLong();
            }
        }
        if (_received.startsWith("HTTP/1.1 100")) {
            _received.remove(0, headEnd + 4);
            return;
        }
        if (_received.size() < headEnd + 4 + length) {
            return;
        }
        Reply reply;
        reply.status = _received.mid(9, 3).toInt();
        reply.body = _received.mid(headEnd + 4, length);
        reply.millis = double(_clock.nsecsElapsed()) / 1e6;
        _received.remove(0, headEnd + 4 + length);
        finish(reply);
    }

    void lost() {
        if (_queue.empty()) {
            return;
        }
        _socket.abort();
        finish(Reply{});
    }

    void finish(const Reply& reply) {
        Pending done = std::move(_queue.front());
        _queue.pop_front();
        _clock.invalidate();
        if (!_queue.empty()) {
            start();
        }
        done.handler(reply);
    }

    QUrl _base;
    QTcpSocket _socket;
    QByteArray _received;
    std::deque<Pending> _queue;
    QElapsedTimer _clock;
};

// Latencies of one kind of request.
struct Series {
    std::vector<double> millis;
    std::map<int, int> failures;  // status (0: connection failed) -> count

    void add(const Reply& reply, std::initializer_list<int> expected) {
        if (std::find(expected.begin(), expected.end(), reply.status) == expected.end()) {
            ++failures[reply.status];
            return;
        }
        millis.push_back(reply.millis);
    }
    double percentile(double p) {
        if (millis.empty()) {
            return 0;
        }
        std::sort(millis.begin(), millis.end());
        const auto index = std::min(millis.size() - 1, std::size_t(p * double(millis.size())));
        return millis[index];
    }
};

struct Device {
    std::string token;
    std::unique_ptr<Link> link;
    qint64 knownVersion = 0;
};

struct Options {
    std::vector<QUrl> urls;
    int devices = 200;
    int devicesPerAccount = 4;
    int seconds = 30;
    int pollMs = 2000;
    int uploadEverySeconds = 60;
    int chatSenders = 20;
    int chatEveryMs = 2000;
    int largeUploadMib = 64;
    int signInBurst = 50;
    bool attack = false;
};

// A bundle-like JSON object of about `bytes`, and an upload body carrying it.
QByteArray blobOf(qsizetype bytes, char fill) {
    return "{\"version\":3,\"vault\":{\"nonce\":\"bm9uY2U=\",\"ciphertext\":\"" +
           QByteArray(bytes, fill) + "\"}}";
}

// A blob escaped once as a JSON string, with its hash: an upload body is then one copy of it.
struct PreparedBlob {
    QByteArray escaped;
    QByteArray hashHex;

    static PreparedBlob of(const QByteArray& blob) {
        PreparedBlob prepared;
        prepared.hashHex = QCryptographicHash::hash(blob, QCryptographicHash::Sha256).toHex();
        prepared.escaped = blob;
        prepared.escaped.replace("\"", "\\\"");
        return prepared;
    }

    QByteArray uploadBody(qint64 baseVersion) const {
        const QByteArray head = "{\"baseVersion\":" + QByteArray::number(baseVersion) +
                                ",\"blobNonce\":\"bm9uY2U=\",\"blobHash\":\"" + hashHex +
                                "\",\"encryptedBlob\":\"";
        QByteArray body;
        body.reserve(head.size() + escaped.size() + 2);
        body += head;
        body += escaped;
        body += "\"}";
        return body;
    }
};

QByteArray connectBodyOf(const std::string& email, const std::string& password) {
    const nlohmann::json body = {{"email", email},
                                 {"authPassword", password},
                                 {"deviceName", "load"},
                                 {"publicKey", "cHVibGljLWtleQ=="},
                                 {"encryptedVaultKey", "dmF1bHQta2V5"}};
    return QByteArray::fromStdString(body.dump());
}

std::string tokenOf(const Reply& reply) {
    const auto json = nlohmann::json::parse(reply.body.toStdString(), nullptr, false);
    return json.is_object() && json.contains("token") ? json["token"].get<std::string>()
                                                      : std::string();
}

// Keeps one large upload in flight, on a thread of its own: copying and sending a body of tens of
// megabytes must not hold up the thread that times the polls, or the tool would measure itself.
class LargeUploader : public QObject {
public:
    LargeUploader(QUrl url, QByteArray connectBody, qsizetype bytes)
        : _url(std::move(url)), _connectBody(std::move(connectBody)), _bytes(bytes) {}

    // On the uploader's thread: prepares the blob, signs in and uploads until stopped.
    void begin() {
        // It stands for a client on another machine: sending 64 MiB over loopback costs this
        // machine's processors as much as receiving it, so it yields to the service, as the
        // service's own workers do.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
        _blob = PreparedBlob::of(blobOf(_bytes, 'L'));
        _link = std::make_unique<Link>(_url);
        _link->send("POST", "/auth/connect", _connectBody, {}, [this](const Reply& reply) {
            _token = tokenOf(reply);
            next();
        });
    }

    // On the uploader's thread: no further upload; the one in flight is dropped.
    void end() {
        _stopping = true;
        _link.reset();
    }

    // Read once the thread has finished.
    Series& results() { return _results; }

private:
    void next() {
        if (_stopping) {
            return;
        }
        _link->send("POST", "/vault/versions", _blob.uploadBody(_knownVersion), _token,
                    [this](const Reply& reply) {
                        _results.add(reply, {201});
                        if (reply.status == 201) {
                            ++_knownVersion;
                        }
                        next();
                    });
    }

    QUrl _url;
    QByteArray _connectBody;
    qsizetype _bytes;
    PreparedBlob _blob;
    std::unique_ptr<Link> _link;
    std::string _token;
    qint64 _knownVersion = 0;
    bool _stopping = false;
    Series _results;
};

// The outsider's probes, with blocking loopback sockets on a thread of their own; every loop is
// bounded, and each round ends its sockets before the next.
class Attacker {
public:
    Attacker(QUrl url, QByteArray connectBody)
        : _url(std::move(url)), _connectBody(std::move(connectBody)) {}
    ~Attacker() { stop(); }

    void start() {
        _thread = std::thread([this] { run(); });
    }

    void stop() {
        _stopping = true;
        if (_thread.joinable()) {
            _thread.join();
        }
    }

    void print() const {
        std::printf("attack: %d rounds; %s\n", _rounds.load(), _outcomes.c_str());
    }

private:
    // A connected socket, or -1; reads and writes give up after a second.
    int open() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return -1;
        }
        timeval timeout{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(_url.port(8787)));
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    static bool sendAll(int fd, const QByteArray& bytes) {
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t sent =
                ::send(fd, bytes.constData() + at, std::size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            at += sent;
        }
        return true;
    }

    // The status of the first answer on the socket, 0 when none comes within a second.
    static int status(int fd) {
        char buffer[64] = {};
        const ssize_t got = ::recv(fd, buffer, sizeof buffer - 1, 0);
        return got >= 12 && std::string_view(buffer, 9) == "HTTP/1.1 " ? std::atoi(buffer + 9) : 0;
    }

    void count(const std::string& probe, int status) {
        ++_counts[probe + " " + std::to_string(status)];
    }

    std::string signIn() {
        const int fd = open();
        if (fd < 0) {
            return {};
        }
        sendAll(fd, "POST /auth/connect HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                        QByteArray::number(_connectBody.size()) + "\r\n\r\n" + _connectBody);
        QByteArray answer;
        char buffer[4096];
        for (int i = 0; i < 100 && !answer.contains("}"); ++i) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            answer.append(buffer, got);
        }
        ::close(fd);
        const auto json = nlohmann::json::parse(
            answer.mid(answer.indexOf("\r\n\r\n") + 4).toStdString(), nullptr, false);
        return json.is_object() && json.contains("token") ? json["token"].get<std::string>()
                                                          : std::string();
    }

    void run() {
        const std::string token = signIn();
        const QByteArray bearer =
            "Authorization: Bearer " + QByteArray::fromStdString(token) + "\r\n";
        const QByteArray handshake =
            "GET /chat/ws?token=wrong HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: "
            "Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: "
            "13\r\n\r\n";
        const QByteArray smuggled =
            "POST /auth/connect HTTP/1.1\r\nHost: x\r\nContent-Length: 629145600\r\n\r\n";
        const QByteArray folded =
            "POST /auth/connect HTTP/1.1\r\nHost: x\r\nX-A: a\r\n Content-Length: " +
            QByteArray::number(smuggled.size()) + "\r\n\r\n" + smuggled;
        const QByteArray megabyte(1024 * 1024, 'A');
        for (int round = 0; round < 1000 && !_stopping; ++round) {
            // Slot leaks: handshakes with a wrong token, both sides closing at once.
            for (int i = 0; i < 200 && !_stopping; ++i) {
                const int fd = open();
                if (fd >= 0) {
                    sendAll(fd, handshake);
                    ::close(fd);
                }
            }
            // Smuggling past the parser.
            if (const int fd = open(); fd >= 0) {
                sendAll(fd, folded);
                count("folded", status(fd));
                ::close(fd);
            }
            // Slow bodies: heads with a body that trickles.
            std::vector<int> slow;
            for (int i = 0; i < 200; ++i) {
                if (const int fd = open(); fd >= 0) {
                    sendAll(
                        fd,
                        "POST /auth/connect HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n{");
                    slow.push_back(fd);
                }
            }
            // Answers never read: twenty pipelined downloads of the large vault on each of four.
            std::vector<int> greedy;
            for (int i = 0; i < 4 && !token.empty(); ++i) {
                if (const int fd = open(); fd >= 0) {
                    const int small = 4096;
                    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
                    QByteArray requests;
                    for (int r = 0; r < 20; ++r) {
                        requests += "GET /vault/latest HTTP/1.1\r\nHost: x\r\n" + bearer + "\r\n";
                    }
                    sendAll(fd, requests);
                    greedy.push_back(fd);
                }
            }
            // Stalled uploads: 100 MiB of a declared 250 MB each, then nothing.
            std::vector<int> stalled;
            for (int i = 0; i < 6 && !token.empty() && !_stopping; ++i) {
                if (const int fd = open(); fd >= 0) {
                    sendAll(fd, "POST /vault/versions HTTP/1.1\r\nHost: x\r\n" + bearer +
                                    "Content-Length: "
                                    "250000000\r\n\r\n{\"baseVersion\":0,\"encryptedBlob\":\"");
                    for (int m = 0; m < 100 && !_stopping; ++m) {
                        if (!sendAll(fd, megabyte)) {
                            break;
                        }
                    }
                    stalled.push_back(fd);
                }
            }
            for (int i = 0; i < 30 && !_stopping; ++i) {
                for (const int fd : slow) {
                    sendAll(fd, " ");
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            for (const int fd : stalled) {
                count("stalled upload", status(fd));
            }
            for (const auto& group : {slow, greedy, stalled}) {
                for (const int fd : group) {
                    ::close(fd);
                }
            }
            ++_rounds;
        }
        for (const auto& [outcome, times] : _counts) {
            _outcomes += outcome + " x" + std::to_string(times) + "; ";
        }
    }

    QUrl _url;
    QByteArray _connectBody;
    std::thread _thread;
    std::atomic<bool> _stopping = false;
    std::atomic<int> _rounds = 0;
    std::map<std::string, int> _counts;
    std::string _outcomes;
};

class LoadRun : public QObject {
public:
    explicit LoadRun(Options options) : _options(std::move(options)) {
        _smallBlob = PreparedBlob::of(blobOf(1024 * 1024, 'S'));
    }

    ~LoadRun() override { stopLargeUploads(); }

    void start() {
        std::fprintf(stderr, "signing in %d devices...\n", _options.devices);
        const int accounts =
            (_options.devices + _options.devicesPerAccount - 1) / _options.devicesPerAccount;
        _accounts = std::max(accounts, _options.chatSenders);
        for (int i = 0; i < _options.devices; ++i) {
            auto device = std::make_unique<Device>();
            device->link = std::make_unique<Link>(urlFor(i));
            _devices.push_back(std::move(device));
        }
        _setupLeft = _options.devices;
        // A few sign-ins at a time: each costs an Argon2id, and the set-up is not what is measured.
        for (int i = 0; i < std::min(_options.devices, 8); ++i) {
            signInNext();
        }
    }

private:
    void signInNext() {
        if (_nextSignIn >= _options.devices) {
            return;
        }
        const int index = _nextSignIn++;
        Device* device = _devices[std::size_t(index)].get();
        device->link->send("POST", "/auth/connect", connectBody(index % _accounts), {},
                           [this, device](const Reply& reply) {
                               if (reply.status == 200) {
                                   device->token = tokenOf(reply);
                               } else {
                                   ++_setupStatuses[reply.status];
                               }
                               if (--_setupLeft == 0) {
                                   setUpChats();
                               } else {
                                   signInNext();
                               }
                           });
    }

    QUrl urlFor(int index) const {
        return _options.urls[std::size_t(index) % _options.urls.size()];
    }

    static std::string emailOf(int account) {
        return "load" + std::to_string(account) + "@example.org";
    }

    static QByteArray connectBody(int account) {
        return connectBodyOf(emailOf(account), "load-password-" + std::to_string(account));
    }

    // Chat senders go in pairs that add each other, so that their messages are delivered, not
    // held as pending. Sender s is the first device of account s.
    void setUpChats() {
        for (const auto& [status, count] : _setupStatuses) {
            std::fprintf(stderr, "set-up: %d sign-ins failed with status %d\n", count, status);
        }
        const int senders = std::min(_options.chatSenders, _options.devices) / 2 * 2;
        _setupLeft = 1;  // released below, once every request is on its way
        for (int s = 0; s < senders; ++s) {
            Device* device = _devices[std::size_t(s)].get();
            const QByteArray key = QByteArray(32, char(s + 1)).toBase64();
            const QByteArray contact = QByteArray::fromStdString(
                nlohmann::json{{"email", emailOf(s ^ 1)}, {"displayName", "peer"}}.dump());
            _setupLeft += 2;
            device->link->send("POST", "/chat/identity", "{\"publicKey\":\"" + key + "\"}",
                               device->token, [this](const Reply&) { setupStepDone(); });
            device->link->send(
                "POST", "/chat/contacts", contact, device->token, [this, s](const Reply& reply) {
                    const auto json =
                        nlohmann::json::parse(reply.body.toStdString(), nullptr, false);
                    if (reply.status == 201 && json.is_object() && json.contains("contact")) {
                        _chatContacts[s] = json["contact"]["id"].get<std::string>();
                    }
                    setupStepDone();
                });
        }
        setupStepDone();
    }

    void setupStepDone() {
        if (--_setupLeft == 0) {
            run();
        }
    }

    void run() {
        std::fprintf(stderr, "load for %d s...\n", _options.seconds);
        _clock.start();
        auto* random = QRandomGenerator::global();
        for (auto& device : _devices) {
            Device* d = device.get();
            QTimer::singleShot(int(random->bounded(_options.pollMs)), this, [this, d] { poll(d); });
        }
        for (const auto& [sender, contactId] : _chatContacts) {
            Device* d = _devices[std::size_t(sender)].get();
            const std::string contact = contactId;
            QTimer::singleShot(int(random->bounded(_options.chatEveryMs)), this,
                               [this, d, contact] { chat(d, contact); });
        }
        if (_options.largeUploadMib > 0) {
            startLargeUploads();
        }
        if (_options.attack) {
            _attacker = std::make_unique<Attacker>(urlFor(0), connectBody(_accounts + 1));
            _attacker->start();
        }
        QTimer::singleShot(_options.seconds * 1000 / 3, this, [this] { signInBurst(); });
        QTimer::singleShot(_options.seconds * 1000, this, [this] { stop(); });
    }

    bool running() const { return !_stopping; }

    void poll(Device* device) {
        if (!running()) {
            return;
        }
        device->link->send(
            "GET", "/vault/latest-version", {}, device->token, [this, device](const Reply& reply) {
                _polls.add(reply, {200});
                ++_requests;
                const auto json = nlohmann::json::parse(reply.body.toStdString(), nullptr, false);
                // A const JSON's operator[] must only be asked for members it has.
                if (json.is_object() && json.contains("vault") && json["vault"].is_object() &&
                    json["vault"].contains("version")) {
                    device->knownVersion = json["vault"]["version"].get<qint64>();
                }
                maybeUpload(device);
                QTimer::singleShot(_options.pollMs, this, [this, device] { poll(device); });
            });
    }

    void maybeUpload(Device* device) {
        const double chance = double(_options.pollMs) / (1000.0 * _options.uploadEverySeconds);
        if (!running() || QRandomGenerator::global()->generateDouble() >= chance) {
            return;
        }
        device->link->send("POST", "/vault/versions", _smallBlob.uploadBody(device->knownVersion),
                           device->token, [this](const Reply& reply) {
                               _uploads.add(reply, {201, 409});
                               ++_requests;
                           });
    }

    void chat(Device* device, const std::string& contactId) {
        if (!running()) {
            return;
        }
        const nlohmann::json body = {{"contactId", contactId},
                                     {"encryptedPayload", std::string(1024, 'C')},
                                     {"clientMessageId", "m" + std::to_string(++_chatCounter)}};
        device->link->send("POST", "/chat/messages", QByteArray::fromStdString(body.dump()),
                           device->token, [this, device, contactId](const Reply& reply) {
                               _chats.add(reply, {200, 201});
                               ++_requests;
                               QTimer::singleShot(
                                   _options.chatEveryMs, this,
                                   [this, device, contactId] { chat(device, contactId); });
                           });
    }

    void startLargeUploads() {
        _largeUploader =
            std::make_unique<LargeUploader>(urlFor(0), connectBody(_accounts + 1),
                                            qsizetype(_options.largeUploadMib) * 1024 * 1024);
        _largeUploader->moveToThread(&_largeThread);
        _largeThread.start();
        QMetaObject::invokeMethod(_largeUploader.get(),
                                  [uploader = _largeUploader.get()] { uploader->begin(); });
    }

    void stopLargeUploads() {
        if (!_largeThread.isRunning()) {
            return;
        }
        QMetaObject::invokeMethod(
            _largeUploader.get(), [uploader = _largeUploader.get()] { uploader->end(); },
            Qt::BlockingQueuedConnection);
        _largeThread.quit();
        _largeThread.wait();
    }

    void signInBurst() {
        for (int i = 0; i < _options.signInBurst; ++i) {
            auto link = std::make_unique<Link>(urlFor(i));
            link->send("POST", "/auth/connect", connectBody(i % _accounts), {},
                       [this](const Reply& reply) {
                           _signIns.add(reply, {200});
                           ++_requests;
                       });
            _burstLinks.push_back(std::move(link));
        }
    }

    void stop() {
        _stopping = true;
        stopLargeUploads();
        if (_attacker) {
            _attacker->stop();
        }
        Series noLargeUploads;
        Series& largeUploads = _largeUploader ? _largeUploader->results() : noLargeUploads;
        _requests += qint64(largeUploads.millis.size());
        for (const auto& [status, count] : largeUploads.failures) {
            _requests += count;
        }
        const double seconds = double(_clock.elapsed()) / 1000.0;
        std::printf("servers: %zu, devices: %d, %.1f s, %.0f requests/s\n", _options.urls.size(),
                    _options.devices, seconds, double(_requests) / seconds);
        std::printf("%-22s %8s %8s %9s %9s %9s\n", "request", "count", "failed", "p50 ms", "p99 ms",
                    "max ms");
        const auto line = [](const char* name, Series& series) {
            int failed = 0;
            for (const auto& [status, count] : series.failures) {
                failed += count;
            }
            std::printf("%-22s %8zu %8d %9.1f %9.1f %9.1f\n", name, series.millis.size(), failed,
                        series.percentile(0.50), series.percentile(0.99), series.percentile(1.0));
            for (const auto& [status, count] : series.failures) {
                std::printf("%24s status %d: %d\n", "", status, count);
            }
        };
        line("poll latest-version", _polls);
        line("upload 1 MiB", _uploads);
        line("chat message", _chats);
        line("sign-in (burst)", _signIns);
        line("upload large", largeUploads);
        if (_attacker) {
            _attacker->print();
        }
        std::fflush(stdout);
        QCoreApplication::exit(_polls.failures.empty() ? 0 : 1);
    }

    Options _options;
    int _accounts = 0;
    std::vector<std::unique_ptr<Device>> _devices;
    QThread _largeThread;
    std::unique_ptr<LargeUploader> _largeUploader;
    std::unique_ptr<Attacker> _attacker;
    std::vector<std::unique_ptr<Link>> _burstLinks;
    std::map<int, std::string> _chatContacts;  // sender -> its contact id for its partner
    int _setupLeft = 0;
    int _nextSignIn = 0;
    std::map<int, int> _setupStatuses;
    int _chatCounter = 0;
    qint64 _requests = 0;
    bool _stopping = false;
    QElapsedTimer _clock;
    PreparedBlob _smallBlob;
    Series _polls, _uploads, _chats, _signIns;
};

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("A load of many devices on running nimbral-sync instances.");
    parser.addHelpOption();
    const QCommandLineOption url("url", "A service instance (repeat for several).", "url");
    const QCommandLineOption devices("devices", "Simulated devices (default 200).", "count", "200");
    const QCommandLineOption seconds("seconds", "Length of the run (default 30).", "count", "30");
    const QCommandLineOption poll("poll-ms", "Poll interval per device (default 2000).", "ms",
                                  "2000");
    const QCommandLineOption uploadEvery(
        "upload-every", "A device uploads 1 MiB about this often (default 60 s).", "seconds", "60");
    const QCommandLineOption chatSenders("chat-senders", "Chat senders (default 20).", "count",
                                         "20");
    const QCommandLineOption large("large-mib", "The large upload in flight (default 64 MiB).",
                                   "mib", "64");
    const QCommandLineOption burst("sign-in-burst", "Sign-ins at once (default 50).", "count",
                                   "50");
    const QCommandLineOption attack("attack", "Also run an outsider's probes of the transport.");
    parser.addOptions(
        {url, devices, seconds, poll, uploadEvery, chatSenders, large, burst, attack});
    parser.process(app);

    Options options;
    for (const QString& text : parser.values(url)) {
        options.urls.emplace_back(text);
    }
    if (options.urls.empty()) {
        options.urls.emplace_back(QStringLiteral("http://127.0.0.1:8787"));
    }
    options.devices = std::max(1, parser.value(devices).toInt());
    options.seconds = std::max(3, parser.value(seconds).toInt());
    options.pollMs = std::max(10, parser.value(poll).toInt());
    options.uploadEverySeconds = std::max(1, parser.value(uploadEvery).toInt());
    options.chatSenders = std::max(0, parser.value(chatSenders).toInt());
    options.largeUploadMib = std::max(0, parser.value(large).toInt());
    options.signInBurst = std::max(0, parser.value(burst).toInt());
    options.attack = parser.isSet(attack);

    LoadRun run(options);
    QTimer::singleShot(0, &run, [&run] { run.start(); });
    return app.exec();
}
