// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/HttpTransport.h"

#include "server/ClientAddress.h"
#include "server/Log.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <deque>
#include <utility>

namespace nimbral::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

struct Refusal {
    int status;
    const char* reason;
    const char* code;
    const char* message;
};

Refusal refusalFor(RequestReader::Verdict verdict) {
    switch (verdict) {
        case RequestReader::Verdict::bodyTooLarge:
            return {413, "Payload Too Large", "PAYLOAD_TOO_LARGE",
                    "The request body exceeds the limit of its endpoint."};
        case RequestReader::Verdict::headTooLarge:
            return {431, "Request Header Fields Too Large", "HEADERS_TOO_LARGE",
                    "The request head is too large."};
        case RequestReader::Verdict::lengthRequired:
            return {411, "Length Required", "LENGTH_REQUIRED",
                    "Request bodies must be sent with a Content-Length."};
        default:
            return {400, "Bad Request", "INVALID_REQUEST", "The request is not valid HTTP."};
    }
}

constexpr Refusal bodyTooLarge = {413, "Payload Too Large", "PAYLOAD_TOO_LARGE",
                                  "The request body exceeds the limit of its endpoint."};
constexpr Refusal unauthorized = {401, "Unauthorized", "UNAUTHORIZED",
                                  "The session is missing, expired or ended."};
constexpr Refusal headTimeout = {408, "Request Timeout", "REQUEST_TIMEOUT",
                                 "The request head took too long."};
constexpr Refusal bodyTimeout = {408, "Request Timeout", "REQUEST_TIMEOUT",
                                 "The request body took too long."};
constexpr Refusal overloaded = {503, "Service Unavailable", "TOO_MANY_CONNECTIONS",
                                "Too many open connections."};
constexpr Refusal uploadsBusy = {503, "Service Unavailable", "UPLOADS_BUSY",
                                 "Too many uploads are in progress; try again shortly."};
constexpr Refusal failed = {500, "Internal Server Error", "INTERNAL_ERROR",
                            "The service could not complete the request."};

QByteArray answerFor(const Refusal& refusal) {
    const QByteArray body =
        QByteArray("{\"error\":\"") + refusal.code + "\",\"message\":\"" + refusal.message + "\"}";
    return QByteArray("HTTP/1.1 ") + QByteArray::number(refusal.status) + ' ' + refusal.reason +
           "\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

QHostAddress hostAddressOf(const asio::ip::address& address) {
    if (address.is_v4()) {
        return QHostAddress(address.to_v4().to_uint());
    }
    const auto bytes = address.to_v6().to_bytes();
    return QHostAddress(bytes.data());
}

std::chrono::milliseconds ms(qint64 count) {
    return std::chrono::milliseconds(std::clamp<qint64>(count, 0, INT_MAX));
}

// How much a read asks for at a time outside a body, and into a body's file.
constexpr std::size_t readChunk = 16 * 1024;
constexpr std::size_t fileChunk = 256 * 1024;
// Answers are written a piece at a time; one whose client has not taken it this long goes on
// from a file, so that a client that stops reading holds no answer in the service's memory.
constexpr std::size_t writePiece = 256 * 1024;
constexpr auto slowReaderAfter = std::chrono::seconds(1);

// A large body on its way: an unlinked file that only this process can reach, whose pages are
// the kernel's to drop or write out, not the service's memory.
class BodyFile {
public:
    static std::unique_ptr<BodyFile> create(const QByteArray& directory) {
        int fd = ::open(directory.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            QByteArray pattern = directory + "/nimbral-sync-body-XXXXXX";
            fd = ::mkostemp(pattern.data(), O_CLOEXEC);
            if (fd >= 0) {
                ::unlink(pattern.constData());
            }
        }
        return fd < 0 ? nullptr : std::unique_ptr<BodyFile>(new BodyFile(fd));
    }
    ~BodyFile() { ::close(_fd); }
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;

    bool append(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t written = ::write(_fd, data, size);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return false;
            }
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }

    bool readAt(qint64 offset, char* into, std::size_t size) const {
        while (size > 0) {
            const ssize_t got = ::pread(_fd, into, size, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false;
            }
            into += got;
            offset += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }

    // The whole file, read-only, as a byte array over its mapping, and what keeps the mapping.
    bool map(qint64 length, QByteArray& bytes, std::shared_ptr<const void>& storage) const {
        void* at =
            ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_PRIVATE, _fd, 0);
        if (at == MAP_FAILED) {
            return false;
        }
        ::madvise(at, static_cast<std::size_t>(length), MADV_SEQUENTIAL);
        storage = std::shared_ptr<const void>(at, [length](const void* mapped) {
            ::munmap(const_cast<void*>(mapped), static_cast<std::size_t>(length));
        });
        bytes =
            QByteArray::fromRawData(static_cast<const char*>(at), static_cast<qsizetype>(length));
        return true;
    }

private:
    explicit BodyFile(int fd) : _fd(fd) {}
    int _fd;
};
// How long a refused or finished connection may go on sending before it is closed: closing while
// it still sends would reset the connection before the client reads its answer.
constexpr int quietBeforeCloseMs = 1000;

}  // namespace

struct HttpTransport::Loop {
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    tcp::acceptor acceptor{io};
    // Writes answers that their clients do not take into files, beside the loop: a vault's worth
    // of copying would hold up every other connection. Goes first (declared last).
    asio::thread_pool spooler{1};
};

// A connection's share of the caps: given back when it goes, exactly once, whatever ends the
// connection (and whichever of its HTTP or WebSocket forms holds it then).
class ConnectionSlot {
public:
    ConnectionSlot(HttpTransport& transport, std::string address)
        : _transport(transport), _address(std::move(address)) {}
    ~ConnectionSlot() { _transport.releaseSlot(_address); }
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;

private:
    HttpTransport& _transport;
    const std::string _address;
};

// A WebSocket connection after its handshake. What the peer sends is read (and dropped) so that
// its pings are answered and its close is seen; the hub on the Qt thread decides the rest.
class WebSocketConnection : public std::enable_shared_from_this<WebSocketConnection> {
public:
    WebSocketConnection(HttpTransport& transport, tcp::socket socket,
                        std::unique_ptr<ConnectionSlot> slot, QHostAddress peer)
        : _transport(transport),
          _ws(std::move(socket)),
          _slot(std::move(slot)),
          _peer(std::move(peer)),
          _closeDeadline(_ws.get_executor()) {}

    void start(http::request<http::empty_body> request, QByteArray target) {
        _request = std::move(request);
        _ws.read_message_max(maxIncomingBytes);
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = std::chrono::seconds(5);
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        _ws.set_option(timeouts);
        _ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::pong) {
                _transport.toQt(
                    [transport = &_transport, id = _id] { transport->linkEvent(id, false); });
            }
        });
        // The hub takes the socket before the handshake's answer goes out, so that a client that
        // has its answer finds its socket counted; what the hub asks meanwhile waits for it.
        _id = ++_transport._nextLink;
        _transport.toQt([transport = &_transport, weak = weak_from_this(), id = _id,
                         url = QUrl::fromEncoded(target), peer = _peer] {
            transport->openLink(weak, id, url, peer);
            transport->post([weak] {
                if (const auto self = weak.lock()) {
                    self->handshake();
                }
            });
        });
        // Holds the connection while the Qt thread has it.
        _closeDeadline.expires_after(std::chrono::seconds(30));
        _closeDeadline.async_wait([self = shared_from_this()](error_code error) {
            if (!error) {
                self->abort();
            }
        });
    }

    void send(QByteArray text) {
        _outbox.push_back(std::move(text));
        write();
    }

    void ping() {
        if (_pinging || _closing || !_open) {
            return;
        }
        _pinging = true;
        _ws.async_ping({}, [self = shared_from_this()](error_code) { self->_pinging = false; });
    }

    void close(std::uint16_t code, const QByteArray& reason) {
        if (!_open) {
            _closeCode = code;
            _closeReason = reason;
            return;
        }
        if (_closing) {
            return;
        }
        _closing = true;
        _outbox.clear();
        websocket::close_reason why;
        why.code = code;
        why.reason.assign(reason.constData(), static_cast<std::size_t>(reason.size()));
        _ws.async_close(why, [self = shared_from_this()](error_code) { self->abort(); });
        // A peer that never answers the close frame loses the connection anyway.
        _closeDeadline.expires_after(std::chrono::seconds(5));
        _closeDeadline.async_wait([self = shared_from_this()](error_code error) {
            if (!error) {
                self->abort();
            }
        });
    }

    void abort() {
        error_code ignored;
        beast::get_lowest_layer(_ws).close(ignored);
        _closeDeadline.cancel();
    }

    ~WebSocketConnection() {
        // The Qt side learns of the end once; a socket that never opened has no link.
        if (_id != 0) {
            _transport.toQt(
                [transport = &_transport, id = _id] { transport->linkEvent(id, true); });
        }
    }

private:
    static constexpr std::size_t maxIncomingBytes = 4096;

    void handshake() {
        _closeDeadline.cancel();
        _ws.async_accept(_request, [self = shared_from_this()](error_code error) {
            if (error) {
                self->abort();
                return;
            }
            self->_open = true;
            if (self->_closeCode != 0) {
                self->close(self->_closeCode, self->_closeReason);
            }
            self->write();
            self->read();
        });
    }

    void read() {
        _ws.async_read(_incoming, [self = shared_from_this()](error_code error, std::size_t) {
            self->_incoming.clear();
            if (error) {
                self->abort();
                return;
            }
            self->read();
        });
    }

    void write() {
        if (_writing || _outbox.empty() || _closing || !_open) {
            return;
        }
        _writing = true;
        _ws.text(true);
        _ws.async_write(asio::buffer(_outbox.front().constData(),
                                     static_cast<std::size_t>(_outbox.front().size())),
                        [self = shared_from_this()](error_code error, std::size_t) {
                            self->_writing = false;
                            if (error) {
                                self->abort();
                                return;
                            }
                            if (!self->_outbox.empty()) {
                                self->_outbox.pop_front();
                            }
                            self->write();
                        });
    }

    HttpTransport& _transport;
    websocket::stream<tcp::socket> _ws;
    std::unique_ptr<ConnectionSlot> _slot;
    QHostAddress _peer;
    http::request<http::empty_body> _request;
    beast::flat_buffer _incoming;
    std::deque<QByteArray> _outbox;
    asio::steady_timer _closeDeadline;
    std::uint64_t _id = 0;
    // Whether the handshake has been answered; a close asked for before waits for it.
    bool _open = false;
    std::uint16_t _closeCode = 0;
    QByteArray _closeReason;
    bool _writing = false;
    bool _pinging = false;
    bool _closing = false;
};

// One HTTP/1.1 connection: reads a request at a time (head, then its body once the service
// allows it), hands each to the Qt thread and writes the answers in the order of the requests.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    HttpConnection(HttpTransport& transport, tcp::socket socket,
                   std::unique_ptr<ConnectionSlot> slot, QHostAddress peer)
        : _transport(transport),
          _limits(transport._limits),
          _socket(std::move(socket)),
          _slot(std::move(slot)),
          _peer(std::move(peer)),
          _reader(_limits.maxHeadBytes, _limits.maxBodyBytes),
          _idle(_socket.get_executor()),
          _deadline(_socket.get_executor()),
          _quiet(_socket.get_executor()),
          _slow(_socket.get_executor()) {}

    ~HttpConnection() { releaseUpload(); }
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    void start() {
        restartIdle();
        // The first head is due from the moment the connection opens.
        startDeadline(_limits.headTimeoutMs, &headTimeout);
        read();
    }

    // The answer for slot `slot` has been made.
    void answered(std::uint64_t slot, QByteArray head, QByteArray body, bool closeAfter) {
        // The upload's handling is over: its share of the budget is free again.
        if (slot == _uploadSlot) {
            releaseUpload();
        }
        for (Slot& waiting : _answers) {
            if (waiting.id == slot) {
                waiting.head = std::move(head);
                waiting.body = std::move(body);
                waiting.closeAfter = closeAfter;
                waiting.ready = true;
                if (_slowReader) {
                    spool(waiting);
                }
                break;
            }
        }
        write();
    }

    void bodyChecked(BodyCheck check) {
        if (_state != State::checking) {
            return;
        }
        if (check == BodyCheck::tooLarge) {
            refuse(bodyTooLarge);
            return;
        }
        if (check == BodyCheck::needsSession) {
            refuse(unauthorized);
            return;
        }
        _body = QByteArray();
        _bodyHave = 0;
        if (_head.length > _limits.streamAboveBytes) {
            // One large body at a time per session: one caller cannot take the whole budget.
            std::string session = _head.value("authorization").toStdString();
            if (_transport._uploadsInFlight + _head.length > _limits.uploadBudgetBytes ||
                _transport._uploadSessions.count(session) > 0) {
                refuse(uploadsBusy);
                return;
            }
            _bodyFile = BodyFile::create(_transport._temporaryDirectory);
            if (!_bodyFile) {
                refuse(failed);
                return;
            }
            _transport._uploadsInFlight += _head.length;
            _reservedUpload = _head.length;
            _uploadSession = std::move(session);
            _transport._uploadSessions.insert(_uploadSession);
        } else {
            // Reserved, not touched: the pages are only used as the body arrives.
            _body.resize(static_cast<qsizetype>(_head.length));
        }
        if (_head.expectsContinue) {
            queue("HTTP/1.1 100 Continue\r\n\r\n");
        }
        _state = State::body;
        startDeadline(_limits.bodyTimeoutMs +
                          _head.length * 1000 / std::max(_limits.minBodyBytesPerSecond, 1),
                      &bodyTimeout);
        process();
    }

private:
    enum class State { head, checking, body, upgrading, finishing, closed };

    struct Slot {
        std::uint64_t id = 0;
        QByteArray head;
        QByteArray body;
        bool ready = false;
        bool closeAfter = false;
        // How far it has been written (handed to the socket): the head, then the body from memory
        // or, once spooled, from its file.
        bool headSent = false;
        qint64 sent = 0;
        std::shared_ptr<BodyFile> file;
        qint64 fileLength = 0;
        bool spooling = false;
    };

    std::size_t buffered() const { return static_cast<std::size_t>(_in.size()) - _inAt; }
    std::string_view bufferedBytes() const {
        return std::string_view(_in.constData() + _inAt, buffered());
    }
    void dropBuffered(std::size_t count) {
        _inAt += count;
        if (_inAt == static_cast<std::size_t>(_in.size())) {
            _in.clear();
            _inAt = 0;
        }
    }

    // The idle timer is always armed until the connection ends, and holds it meanwhile: while
    // the Qt thread works on a request, no read or write may be pending.
    void restartIdle() {
        _idle.expires_after(ms(_limits.idleTimeoutMs));
        _idle.async_wait([self = shared_from_this()](error_code error) {
            if (error) {
                return;
            }
            // A sign-in waiting for its turn at Argon2id is not an idle client.
            if (std::any_of(self->_answers.begin(), self->_answers.end(),
                            [](const Slot& slot) { return !slot.ready; })) {
                self->restartIdle();
                return;
            }
            self->close();
        });
    }

    void startDeadline(qint64 afterMs, const Refusal* refusal) {
        _deadlineRunning = true;
        _deadline.expires_after(ms(afterMs));
        _deadline.async_wait([weak = weak_from_this(), refusal](error_code error) {
            const auto self = weak.lock();
            if (error || !self) {
                return;
            }
            self->_deadlineRunning = false;
            self->refuse(*refusal);
        });
    }

    void stopDeadline() {
        _deadlineRunning = false;
        _deadline.cancel();
    }

    // Reads what the state asks for: the body straight into its buffer, anything else in chunks.
    void read() {
        if (_reading || _state == State::closed || _state == State::checking ||
            _state == State::upgrading) {
            return;
        }
        if (_state == State::head && _paused) {
            return;
        }
        _reading = true;
        const bool toBody = _state == State::body && !_bodyFile;
        const std::size_t left = static_cast<std::size_t>(_head.length - _bodyHave);
        asio::mutable_buffer into = asio::buffer(_chunk.get(), readChunk);
        if (toBody) {
            into = asio::buffer(_body.data() + _bodyHave, left);
        } else if (_state == State::body) {
            if (!_fileChunk) {
                _fileChunk = std::make_unique<char[]>(fileChunk);
            }
            into = asio::buffer(_fileChunk.get(), std::min(left, fileChunk));
        }
        _socket.async_read_some(
            into, [self = shared_from_this(), toBody](error_code error, std::size_t count) {
                self->_reading = false;
                self->received(error, toBody, count);
            });
    }

    void received(const error_code& error, bool toBody, std::size_t count) {
        if (error || _state == State::closed) {
            close();
            return;
        }
        restartIdle();
        if (_state == State::finishing) {
            // Read and dropped until the client has been quiet a moment.
            _drained += static_cast<qint64>(count);
            if (_drained > _limits.drainBytes) {
                close();
                return;
            }
            waitForQuiet();
            read();
            return;
        }
        if (toBody) {
            _bodyHave += static_cast<qint64>(count);
        } else if (_state == State::body && _bodyFile) {
            if (!_bodyFile->append(_fileChunk.get(), count)) {
                refuse(failed);
                return;
            }
            _bodyHave += static_cast<qint64>(count);
        } else {
            _in.append(_chunk.get(), static_cast<qsizetype>(count));
        }
        process();
    }

    // Goes on with what has arrived: heads, bodies and the requests they make.
    void process() {
        while (_state == State::head || _state == State::body) {
            if (_state == State::body) {
                const qint64 take =
                    std::min<qint64>(_head.length - _bodyHave, static_cast<qint64>(buffered()));
                if (take > 0) {
                    if (!_bodyFile) {
                        std::copy_n(_in.constData() + _inAt, take, _body.data() + _bodyHave);
                    } else if (!_bodyFile->append(_in.constData() + _inAt,
                                                  static_cast<std::size_t>(take))) {
                        refuse(failed);
                        return;
                    }
                    _bodyHave += take;
                    dropBuffered(static_cast<std::size_t>(take));
                }
                if (_bodyHave < _head.length) {
                    read();
                    return;
                }
                stopDeadline();
                std::shared_ptr<const void> storage;
                if (_bodyFile) {
                    const bool mapped = _bodyFile->map(_head.length, _body, storage);
                    _bodyFile.reset();
                    if (!mapped) {
                        refuse(failed);
                        return;
                    }
                }
                dispatch(std::exchange(_body, QByteArray()), std::move(storage));
                continue;
            }
            if (static_cast<int>(_answers.size()) >= _limits.maxQueuedAnswers) {
                // The client takes its answers slower than it asks: the next request waits
                // unread until the front answer has gone out.
                _paused = true;
                return;
            }
            _paused = false;
            if (buffered() == 0) {
                read();
                return;
            }
            const RequestReader::Verdict verdict = _reader.read(bufferedBytes());
            dropBuffered(_reader.consumed());
            if (verdict == RequestReader::Verdict::more) {
                if (_reader.headStarted() && !_deadlineRunning) {
                    startDeadline(_limits.headTimeoutMs, &headTimeout);
                }
                read();
                return;
            }
            stopDeadline();
            if (verdict != RequestReader::Verdict::head) {
                refuse(refusalFor(verdict));
                return;
            }
            _head = _reader.head();
            if (_head.webSocket) {
                _state = State::upgrading;
                upgradeWhenAnswered();
                return;
            }
            if (_head.length == 0) {
                dispatch({});
                continue;
            }
            _state = State::checking;
            _transport.toQt([transport = &_transport, weak = weak_from_this(), head = _head] {
                const BodyCheck check = transport->_handler.checkBody(head, head.length);
                transport->post([weak, check] {
                    if (const auto self = weak.lock()) {
                        self->bodyChecked(check);
                    }
                });
            });
            return;
        }
    }

    void dispatch(QByteArray body, std::shared_ptr<const void> storage = {}) {
        _state = State::head;
        const std::uint64_t id = ++_nextSlot;
        _answers.push_back(Slot{id, {}, {}, false, false});
        if (_reservedUpload > 0) {
            _uploadSlot = id;
        }
        if (!_head.keepAlive) {
            // The client asked for the end after this answer: nothing after it is read.
            _state = State::finishing;
            _closeAfterSlot = id;
        }
        Request request(_head.method, _head.target, _head.headers, std::move(body), _peer);
        request.setBodyStorage(std::move(storage));
        _transport.toQt([transport = &_transport,
                         responder = Responder(&_transport, weak_from_this(), id),
                         request = std::move(request)]() mutable {
            transport->_handler.handle(std::move(request), responder);
        });
        // A refusal before the next head is complete logs no method of this one.
        _head.method.clear();
    }

    void upgradeWhenAnswered() {
        if (!_answers.empty()) {
            return;  // write() comes back here once the line is empty
        }
        _idle.cancel();
        stopDeadline();
        http::request<http::empty_body> request;
        request.method_string(beast::string_view(_head.method.constData(),
                                                 static_cast<std::size_t>(_head.method.size())));
        request.target(beast::string_view(_head.target.constData(),
                                          static_cast<std::size_t>(_head.target.size())));
        request.version(_head.version);
        for (const auto& [name, value] : _head.headers) {
            request.insert(
                beast::string_view(name.constData(), static_cast<std::size_t>(name.size())),
                beast::string_view(value.constData(), static_cast<std::size_t>(value.size())));
        }
        _state = State::closed;
        auto webSocket = std::make_shared<WebSocketConnection>(_transport, std::move(_socket),
                                                               std::move(_slot), _peer);
        webSocket->start(std::move(request), _head.target);
        _quiet.cancel();
    }

    // Answers with a refusal after the answers before it and ends the connection.
    void refuse(const Refusal& refusal) {
        if (_state == State::closed || _state == State::finishing) {
            return;
        }
        stopDeadline();
        if (_limits.logRejections) {
            logLine(QStringLiteral("%1 - %2")
                        .arg(QString::fromLatin1(_head.method.isEmpty() ? "-" : _head.method))
                        .arg(refusal.status));
        }
        _state = State::finishing;
        _in.clear();
        _inAt = 0;
        // A body cut short gives its file and its share of the budget back at once.
        if (_bodyFile) {
            _bodyFile.reset();
            releaseUpload();
        }
        queue(answerFor(refusal), true);
        // However the client keeps sending, the connection ends within a body's grace time.
        _deadline.expires_after(ms(_limits.bodyTimeoutMs));
        _deadline.async_wait([weak = weak_from_this()](error_code error) {
            if (const auto self = weak.lock(); self && !error) {
                self->close();
            }
        });
        read();
    }

    void queue(QByteArray bytes, bool closeAfter = false) {
        const std::uint64_t id = ++_nextSlot;
        _answers.push_back(Slot{id, std::move(bytes), {}, true, closeAfter});
        if (closeAfter) {
            _closeAfterSlot = id;
        }
        write();
    }

    // What of a slot's body is still to be written.
    static qint64 remaining(const Slot& slot) {
        return slot.file ? slot.fileLength - slot.sent : qint64(slot.body.size()) - slot.sent;
    }

    // Writes the front answer's head and its body, a large body a piece at a time through a
    // buffer of the connection's own, so that the rest of it can move to a file at any time.
    void write() {
        if (_writing || _answers.empty() || !_answers.front().ready || _state == State::closed) {
            return;
        }
        Slot& front = _answers.front();
        std::array<asio::const_buffer, 2> buffers = {
            asio::buffer(front.head.constData(),
                         front.headSent ? 0 : static_cast<std::size_t>(front.head.size())),
            asio::const_buffer()};
        qint64 piece = 0;
        if (!front.file && front.body.size() <= _limits.streamAboveBytes) {
            piece = remaining(front);
            buffers[1] = asio::buffer(front.body.constData() + front.sent, std::size_t(piece));
        } else {
            piece = std::min<qint64>(qint64(writePiece), remaining(front));
            if (!_writeChunk) {
                _writeChunk = std::make_unique<char[]>(writePiece);
            }
            if (front.file) {
                if (!front.file->readAt(front.sent, _writeChunk.get(), std::size_t(piece))) {
                    close();
                    return;
                }
            } else {
                std::copy_n(front.body.constData() + front.sent, piece, _writeChunk.get());
            }
            buffers[1] = asio::buffer(_writeChunk.get(), std::size_t(piece));
            // A client that has not taken this piece in a while holds its answers in files.
            if (!_slowReader) {
                _slow.expires_after(slowReaderAfter);
                _slow.async_wait([weak = weak_from_this()](error_code error) {
                    if (const auto self = weak.lock(); self && !error && self->_writing) {
                        self->spoolAll();
                    }
                });
            }
        }
        _writing = true;
        front.sent += piece;
        asio::async_write(_socket, buffers,
                          [self = shared_from_this()](error_code error, std::size_t) {
                              self->_writing = false;
                              self->written(error);
                          });
    }

    // Moves what is left of a large answer from memory to a file of its own, on the spooling
    // thread; the answer goes on from memory meanwhile, and from the file once it is written.
    void spool(Slot& slot) {
        if (slot.file || slot.spooling ||
            slot.body.size() - slot.sent <= _limits.streamAboveBytes) {
            return;
        }
        slot.spooling = true;
        asio::post(_transport._loop->spooler, [transport = &_transport, weak = weak_from_this(),
                                               id = slot.id, body = slot.body, from = slot.sent,
                                               directory = _transport._temporaryDirectory] {
            std::shared_ptr<BodyFile> file = BodyFile::create(directory);
            if (file && !file->append(body.constData() + from, std::size_t(body.size() - from))) {
                file.reset();
            }
            transport->post([weak, id, file, from] {
                if (const auto self = weak.lock()) {
                    self->spooled(id, file, from);
                }
            });
        });
    }

    void spooled(std::uint64_t id, const std::shared_ptr<BodyFile>& file, qint64 from) {
        for (Slot& slot : _answers) {
            if (slot.id != id) {
                continue;
            }
            slot.spooling = false;
            // Without a file it stays in memory; what was sent meanwhile is skipped in the file.
            if (file && slot.sent >= from) {
                slot.file = file;
                slot.fileLength = slot.body.size() - from;
                slot.sent -= from;
                slot.body = QByteArray();
            }
            return;
        }
    }

    void spoolAll() {
        _slowReader = true;
        for (Slot& slot : _answers) {
            if (slot.ready) {
                spool(slot);
            }
        }
    }

    void written(const error_code& error) {
        _slow.cancel();
        if (error || _state == State::closed) {
            close();
            return;
        }
        restartIdle();
        Slot& front = _answers.front();
        front.headSent = true;
        if (remaining(front) > 0) {
            write();
            return;
        }
        const Slot done = std::move(_answers.front());
        _answers.pop_front();
        if (done.closeAfter || done.id == _closeAfterSlot) {
            _answers.clear();
            finish();
            return;
        }
        if (_state == State::upgrading) {
            upgradeWhenAnswered();
            return;
        }
        write();
        if (_paused) {
            process();
        }
    }

    // The last answer has gone out: the service sends nothing more and closes once the client
    // has been quiet a moment.
    void finish() {
        _state = State::finishing;
        error_code ignored;
        _socket.shutdown(tcp::socket::shutdown_send, ignored);
        waitForQuiet();
        read();
    }

    void waitForQuiet() {
        if (!_answers.empty()) {
            return;
        }
        _quiet.expires_after(ms(quietBeforeCloseMs));
        _quiet.async_wait([weak = weak_from_this()](error_code error) {
            if (const auto self = weak.lock(); self && !error) {
                self->close();
            }
        });
    }

    void releaseUpload() {
        if (_reservedUpload > 0) {
            _transport._uploadSessions.erase(_uploadSession);
        }
        _transport._uploadsInFlight -= std::exchange(_reservedUpload, 0);
        _uploadSlot = 0;
    }

    void close() {
        if (_state == State::closed) {
            return;
        }
        _state = State::closed;
        error_code ignored;
        _socket.close(ignored);
        _idle.cancel();
        _deadline.cancel();
        _quiet.cancel();
        _slow.cancel();
    }

    HttpTransport& _transport;
    const TransportLimits& _limits;
    tcp::socket _socket;
    std::unique_ptr<ConnectionSlot> _slot;
    QHostAddress _peer;
    RequestReader _reader;
    asio::steady_timer _idle;
    asio::steady_timer _deadline;
    asio::steady_timer _quiet;
    asio::steady_timer _slow;
    State _state = State::head;
    // Bytes read and not yet taken, from _inAt on.
    QByteArray _in;
    std::size_t _inAt = 0;
    std::unique_ptr<char[]> _chunk = std::make_unique<char[]>(readChunk);
    std::unique_ptr<char[]> _fileChunk;
    std::unique_ptr<char[]> _writeChunk;
    bool _slowReader = false;
    std::unique_ptr<BodyFile> _bodyFile;
    // The upload budget this connection's body holds, until the answer for slot _uploadSlot.
    qint64 _reservedUpload = 0;
    std::string _uploadSession;
    std::uint64_t _uploadSlot = 0;
    RequestHead _head;
    QByteArray _body;
    qint64 _bodyHave = 0;
    qint64 _drained = 0;
    std::deque<Slot> _answers;
    std::uint64_t _nextSlot = 0;
    std::uint64_t _closeAfterSlot = 0;
    bool _reading = false;
    bool _writing = false;
    bool _paused = false;
    bool _deadlineRunning = false;
};

void Responder::answer(QByteArray head, QByteArray body, bool closeAfter) const {
    if (!_transport) {
        return;
    }
    _transport->post([connection = _connection, slot = _slot, head = std::move(head),
                      body = std::move(body), closeAfter]() mutable {
        if (const auto self = connection.lock()) {
            self->answered(slot, std::move(head), std::move(body), closeAfter);
        }
    });
}

ChatSocketLink::ChatSocketLink(HttpTransport* transport,
                               std::weak_ptr<WebSocketConnection> connection, std::uint64_t id,
                               QUrl url, QHostAddress peer)
    : _transport(transport),
      _connection(std::move(connection)),
      _id(id),
      _url(std::move(url)),
      _peer(std::move(peer)) {}

ChatSocketLink::~ChatSocketLink() {
    if (_transport) {
        _transport->_links.erase(_id);
        abort();
    }
}

void ChatSocketLink::sendTextMessage(const QString& text) {
    if (!_transport) {
        return;
    }
    _transport->post([connection = _connection, text = text.toUtf8()] {
        if (const auto self = connection.lock()) {
            self->send(text);
        }
    });
}

void ChatSocketLink::ping() {
    if (!_transport) {
        return;
    }
    _transport->post([connection = _connection] {
        if (const auto self = connection.lock()) {
            self->ping();
        }
    });
}

void ChatSocketLink::close(std::uint16_t code, const QString& reason) {
    if (!_transport) {
        return;
    }
    _transport->post([connection = _connection, code, reason = reason.toUtf8()] {
        if (const auto self = connection.lock()) {
            self->close(code, reason);
        }
    });
}

void ChatSocketLink::abort() {
    if (!_transport) {
        return;
    }
    _transport->post([connection = _connection] {
        if (const auto self = connection.lock()) {
            self->abort();
        }
    });
}

HttpTransport::HttpTransport(TransportLimits limits, TransportHandler& handler)
    : _limits(std::move(limits)),
      _handler(handler),
      _temporaryDirectory(QFile::encodeName(
          _limits.temporaryDirectory.isEmpty() ? QDir::tempPath() : _limits.temporaryDirectory)),
      _loop(std::make_unique<Loop>()) {
    const int budget = descriptorLimit() - 64;  // the database, the listener, files
    _limits.maxConnections = std::clamp(_limits.maxConnections, 1, std::max(budget, 1));
}

HttpTransport::~HttpTransport() {
    if (_thread.joinable()) {
        _loop->work.reset();
        _loop->io.stop();
        _thread.join();
    }
    // A file being written for an answer is finished; what it posts back is never run.
    _loop->spooler.join();
    // What the loop still held (connections, their slots) goes now, on this thread.
    _loop.reset();
    for (auto& [id, link] : _links) {
        if (link) {
            link->_transport = nullptr;
        }
    }
}

int HttpTransport::descriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 1024;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return limit.rlim_cur == RLIM_INFINITY
               ? 1 << 20
               : static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
}

quint16 HttpTransport::listen(const QHostAddress& address, quint16 port, QString& error) {
    error_code failure;
    tcp::endpoint endpoint;
    if (address == QHostAddress::Any || address == QHostAddress::AnyIPv6) {
        endpoint = tcp::endpoint(tcp::v6(), port);
    } else if (address == QHostAddress::AnyIPv4) {
        endpoint = tcp::endpoint(tcp::v4(), port);
    } else {
        const auto parsed = asio::ip::make_address(
            address.toString().section(QLatin1Char('%'), 0, 0).toStdString(), failure);
        if (failure) {
            error = QString::fromStdString(failure.message());
            return 0;
        }
        endpoint = tcp::endpoint(parsed, port);
    }
    tcp::acceptor& acceptor = _loop->acceptor;
    acceptor.open(endpoint.protocol(), failure);
    // Any address: IPv4 and IPv6 alike; the IPv6 "any" address: IPv6 only.
    if (!failure && endpoint.protocol() == tcp::v6() &&
        (address == QHostAddress::Any || address == QHostAddress::AnyIPv6)) {
        acceptor.set_option(asio::ip::v6_only(address == QHostAddress::AnyIPv6), failure);
    }
    if (!failure) {
        acceptor.set_option(asio::socket_base::reuse_address(true), failure);
    }
    if (!failure) {
        acceptor.bind(endpoint, failure);
    }
    if (!failure) {
        acceptor.listen(asio::socket_base::max_listen_connections, failure);
    }
    if (failure) {
        error = QString::fromStdString(failure.message());
        error_code ignored;
        acceptor.close(ignored);
        return 0;
    }
    const quint16 bound = acceptor.local_endpoint().port();
    accept();
    _thread = std::thread([this] { _loop->io.run(); });
    return bound;
}

void HttpTransport::post(std::function<void()> job) {
    if (_loop) {
        asio::post(_loop->io, std::move(job));
    }
}

void HttpTransport::toQt(std::function<void()> job) {
    QMetaObject::invokeMethod(&_receiver, std::move(job), Qt::QueuedConnection);
}

namespace {

// Answers 503 and closes, nothing read: what the client sends meanwhile is read and dropped for a
// moment (closing on unread bytes would reset the connection before the client reads the
// answer), and a client that does not take the answer loses the connection all the same.
struct RefusedConnection : std::enable_shared_from_this<RefusedConnection> {
    explicit RefusedConnection(tcp::socket s)
        : socket(std::move(s)), deadline(socket.get_executor()) {}

    void start() {
        deadline.expires_after(std::chrono::seconds(5));
        deadline.async_wait([self = shared_from_this()](error_code) {
            error_code ignored;
            self->socket.close(ignored);
        });
        asio::async_write(socket,
                          asio::buffer(answer.constData(), static_cast<std::size_t>(answer.size())),
                          [self = shared_from_this()](error_code error, std::size_t) {
                              error_code ignored;
                              self->socket.shutdown(tcp::socket::shutdown_send, ignored);
                              if (error) {
                                  self->deadline.cancel();
                                  return;
                              }
                              self->drain();
                          });
    }

    void drain() {
        socket.async_read_some(asio::buffer(dropped),
                               [self = shared_from_this()](error_code error, std::size_t) {
                                   if (error) {
                                       self->deadline.cancel();
                                       return;
                                   }
                                   self->drain();
                               });
    }

    tcp::socket socket;
    asio::steady_timer deadline;
    const QByteArray answer = answerFor(overloaded);
    std::array<char, 4096> dropped{};
};

void refuseConnection(tcp::socket socket) {
    std::make_shared<RefusedConnection>(std::move(socket))->start();
}

}  // namespace

void HttpTransport::accept() {
    _loop->acceptor.async_accept([this](error_code error, tcp::socket socket) {
        if (error == asio::error::operation_aborted) {
            return;
        }
        if (error) {
            // Out of descriptors (other processes): try again shortly instead of never.
            auto retry = std::make_shared<asio::steady_timer>(_loop->io, std::chrono::seconds(1));
            retry->async_wait([this, retry](error_code) { accept(); });
            return;
        }
        error_code ignored;
        const tcp::endpoint remote = socket.remote_endpoint(ignored);
        const QHostAddress peer = hostAddressOf(remote.address());
        const bool shared =
            std::any_of(_limits.sharedAddresses.begin(), _limits.sharedAddresses.end(),
                        [&peer](const QHostAddress& address) {
                            return plainAddress(address) == plainAddress(peer);
                        });
        const std::string address = shared ? std::string() : addressKey(peer);
        if (!takeSlot(address)) {
            if (_limits.logRejections) {
                logLine(QStringLiteral("- - 503"));
            }
            // Answered and closed at once, nothing read: a client that does not take the
            // answer loses the connection all the same.
            refuseConnection(std::move(socket));
        } else {
            auto slot = std::make_unique<ConnectionSlot>(*this, address);
            std::make_shared<HttpConnection>(*this, std::move(socket), std::move(slot), peer)
                ->start();
        }
        accept();
    });
}

bool HttpTransport::takeSlot(const std::string& address) {
    if (_open >= _limits.maxConnections ||
        (!address.empty() && _openPerAddress[address] >= _limits.maxConnectionsPerAddress)) {
        return false;
    }
    ++_open;
    if (!address.empty()) {
        ++_openPerAddress[address];
    }
    return true;
}

void HttpTransport::releaseSlot(const std::string& address) {
    --_open;
    if (!address.empty()) {
        const auto it = _openPerAddress.find(address);
        if (it != _openPerAddress.end() && --it->second <= 0) {
            _openPerAddress.erase(it);
        }
    }
}

void HttpTransport::openLink(std::weak_ptr<WebSocketConnection> connection, std::uint64_t id,
                             QUrl url, QHostAddress peer) {
    std::unique_ptr<ChatSocketLink> link(
        new ChatSocketLink(this, std::move(connection), id, std::move(url), std::move(peer)));
    _links[id] = link.get();
    _handler.webSocket(std::move(link));
}

void HttpTransport::linkEvent(std::uint64_t id, bool ended) {
    const auto it = _links.find(id);
    if (it == _links.end() || !it->second) {
        return;
    }
    ChatSocketLink* link = it->second;
    if (!ended) {
        Q_EMIT link->pong();
    } else if (!std::exchange(link->_ended, true)) {
        Q_EMIT link->disconnected();
    }
}

}  // namespace nimbral::server
