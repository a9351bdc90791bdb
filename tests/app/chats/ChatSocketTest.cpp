// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The live socket against a WebSocket server in the test: its address, reconnects, closing, and
// what a notification starts.
#include "ChatStateFixture.h"
#include "app/common/DetachedTask.h"
#include "app/sync/ChatIdentityEntry.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

Timestamp at(const char* text) {
    return Timestamp::parse(std::string_view(text));
}

// A WebSocket server on a loopback port that records every connection's address; it closes
// each connection at once while `refuse` is set, else keeps it.
class SocketServer {
public:
    // Listening without a port number lets the system pick a free one, which address() reads back.
    // A failed listen throws, so the test stops here instead of waiting on a server that isn't
    // there.
    SocketServer() {
        if (!_server.listen(QHostAddress::LocalHost)) {
            throw std::runtime_error("cannot listen");
        }
        QObject::connect(&_server, &QWebSocketServer::newConnection, &_server, [this] {
            // One newConnection signal may find several sockets queued, so the loop drains the
            // queue until nextPendingConnection returns null.
            while (QWebSocket* socket = _server.nextPendingConnection()) {
                socket->setParent(&_server);
                // The address is recorded before `refuse` is looked at, so refused attempts count
                // in `requests` too. The reconnect tests rely on this.
                requests.append(socket->requestUrl());
                if (refuse) {
                    // A refused socket leaves before the lines below, so it appears neither in
                    // `sockets` nor in `disconnects`.
                    socket->close();
                    socket->deleteLater();
                    continue;
                }
                sockets.append(socket);
                // The socket is also the context object, so the connection ends with it.
                QObject::connect(socket, &QWebSocket::disconnected, socket,
                                 [this] { ++disconnects; });
            }
        });
    }

    SyncServerAddress address() const {
        return *SyncServerAddress::parse("http://127.0.0.1:" +
                                         QString::number(_server.serverPort()));
    }
    void sendText(const QString& frame) {
        for (const QPointer<QWebSocket>& socket : sockets) {
            if (socket) {
                socket->sendTextMessage(frame);
            }
        }
    }
    // One text message, cut into frames of at most frameBytes each.
    void sendTextInFrames(const QString& message, quint64 frameBytes) {
        for (const QPointer<QWebSocket>& socket : sockets) {
            if (socket) {
                socket->setOutgoingFrameSize(frameBytes);
                socket->sendTextMessage(message);
            }
        }
    }
    void sendBinary(const QByteArray& frame) {
        for (const QPointer<QWebSocket>& socket : sockets) {
            if (socket) {
                socket->sendBinaryMessage(frame);
            }
        }
    }
    QStringList queries() const {
        QStringList all;
        for (const QUrl& url : requests) {
            all.append(url.path() + "?" + url.query(QUrl::FullyEncoded));
        }
        return all;
    }

    bool refuse = false;
    QList<QUrl> requests;
    QList<QPointer<QWebSocket>> sockets;
    int disconnects = 0;

private:
    QWebSocketServer _server{QStringLiteral("chat-test"), QWebSocketServer::NonSecureMode};
};

// A stand-in service that completes the WebSocket handshake and then goes silent, as a
// connection dropped without a close does: it reads what arrives (the pings among it) and never
// answers, not even with a pong.
class SilentSocketServer {
public:
    SilentSocketServer() {
        if (!_server.listen(QHostAddress::LocalHost)) {
            throw std::runtime_error("cannot listen");
        }
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                socket->setParent(&_server);
                const int index = int(received.size());
                received.append(QByteArray());
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, index] {
                    received[index] += socket->readAll();
                    const qsizetype end = received[index].indexOf("\r\n\r\n");
                    if (!handshaken.contains(index) && end >= 0) {
                        handshaken.insert(index);
                        socket->write(acceptance(received[index].left(end)));
                        received[index].remove(0, end + 4);
                    }
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket,
                                 [this, index] { dropped.append(index); });
            }
        });
    }

    SyncServerAddress address() const {
        return *SyncServerAddress::parse("http://127.0.0.1:" +
                                         QString::number(_server.serverPort()));
    }
    // Whether the connection's bytes after the handshake hold a ping frame (opcode 9; a client's
    // frames are masked, so the opcode is the first byte's low bits).
    bool pinged(int index) const {
        const QByteArray& bytes = received.value(index);
        return !bytes.isEmpty() && (quint8(bytes[0]) & 0x0f) == 0x9;
    }

    QList<QByteArray> received;
    QSet<int> handshaken;
    QList<int> dropped;

private:
    static QByteArray acceptance(const QByteArray& head) {
        QByteArray key;
        for (const QByteArray& line : head.split('\n')) {
            if (line.toLower().startsWith("sec-websocket-key:")) {
                key = line.mid(line.indexOf(':') + 1).trimmed();
            }
        }
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                     QCryptographicHash::Sha1)
                .toBase64();
        return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
               "Upgrade\r\nSec-WebSocket-Accept: " +
               accept + "\r\n\r\n";
    }

    QTcpServer _server;
};

class ChatSocketTest : public ChatStateTest {
protected:
    // The vault starts with an identity, so no test here has to wait for one to be made. The
    // server's address is set last, so connect only after this returns.
    void openWithServer(const QList<VaultEntry>& threads = {}, bool withAccount = true) {
        QList<VaultEntry> entries{
            chatIdentityEntry(ChatIdentity{.publicKey = "public-own", .privateKey = "private-own"},
                              at("2025-03-01T08:00:00"))};
        entries.append(threads);
        openChats(vaultWith(entries), withAccount);
        endpoint.setAddress(server.address());
    }
    // Replaces the whole stored account but signals nothing; a test that needs the app to react
    // must emit the signal or wait for the next attempt.
    void setToken(const QString& token) {
        SyncSession session = api.session;
        session.token = token;
        core.account = SyncAccount{.email = "me@example.com", .session = session};
    }
    // Lets several reconnect delays pass.
    static void waitSomeReconnects() { QTest::qWait(8 * 15); }
    // This is the client's view. The server may not have taken the connection from its queue yet,
    // so tests that send frames also wait for server.sockets.
    bool connected() {
        return chats->chatSocket() != nullptr &&
               chats->chatSocket()->state() == QAbstractSocket::ConnectedState;
    }

    SocketServer server;
};

TEST_F(ChatSocketTest, WithoutAnAccountNoSocketOpensAndNothingIsRetried) {
    openWithServer({}, false);
    chats->start();
    // That nothing happens can only be shown by giving a retry time to happen.
    waitSomeReconnects();
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_FALSE(chats->socketOpen());
    EXPECT_EQ(chats->chatReconnectTimer(), nullptr);
}

TEST_F(ChatSocketTest, EveryAttemptReadsTheAccountAgainUntilItIsGone) {
    openWithServer();
    setToken("tok+en/1 x");
    server.refuse = true;
    chats->start();
    // Two requests are the first attempt and at least one retry after a refusal.
    ASSERT_TRUE(eventually([&] { return server.requests.size() >= 2; }));
    // In the token "tok+en/1 x" the plus becomes %2B, the slash %2F and the space a plus. An
    // unescaped plus would be read back as a space.
    EXPECT_EQ(server.queries().first(), "/chat/ws?token=tok%2Ben%2F1+x");

    // A session renewed meanwhile is used by the next attempt.
    setToken("fresh");
    const qsizetype before = server.requests.size();
    // Waits for two more requests, not one: an attempt already under way when the token changed
    // may still arrive with the old one, but the one after it must carry "fresh".
    ASSERT_TRUE(eventually([&] { return server.requests.size() >= before + 2; }));
    EXPECT_EQ(server.queries().last(), "/chat/ws?token=fresh");

    // Without an account the attempts stop.
    core.account.reset();
    // Both conditions are needed, because between two attempts the socket is closed while the
    // timer is still pending.
    ASSERT_TRUE(
        eventually([&] { return !chats->socketOpen() && chats->chatReconnectTimer() == nullptr; }));
    const qsizetype last = server.requests.size();
    waitSomeReconnects();
    EXPECT_EQ(server.requests.size(), last);
}

TEST_F(ChatSocketTest, LoggingOutClosesTheSocketAndAPendingReconnect) {
    // Both rounds share one fixture and one server. The counts of 1 below still hold, because the
    // refusing round adds to neither `sockets` nor `disconnects`.
    for (const bool pendingReconnect : {false, true}) {
        SCOPED_TRACE(pendingReconnect ? "reconnect pending" : "socket open");
        server.requests.clear();
        openWithServer();
        server.refuse = pendingReconnect;
        run(chats->_connectChatSocket());
        if (pendingReconnect) {
            ASSERT_TRUE(eventually([&] { return chats->chatReconnectTimer() != nullptr; }));
        } else {
            ASSERT_TRUE(eventually([&] { return connected() && server.sockets.size() == 1; }));
        }
        run(sync->_logout());
        EXPECT_FALSE(chats->socketOpen());
        EXPECT_EQ(chats->chatReconnectTimer(), nullptr);
        if (!pendingReconnect) {
            EXPECT_TRUE(eventually([&] { return server.disconnects == 1; }));
        }
        // Taken after the logout, so any later request would come from a reconnect that outlived
        // it.
        const qsizetype attempts = server.requests.size();
        waitSomeReconnects();
        EXPECT_EQ(server.requests.size(), attempts);
        // Called by hand so the next round opens a new workspace; GoogleTest calls it once more
        // after the body.
        TearDown();
    }
}

TEST_F(ChatSocketTest, TheEndOfTheVaultClosesTheSocket) {
    openWithServer();
    run(chats->_connectChatSocket());
    ASSERT_TRUE(eventually([&] { return server.sockets.size() == 1; }));
    chats->end();
    // The client side is closed as soon as end() returns, while the server learns of it through
    // the event loop and has to be waited for.
    EXPECT_FALSE(chats->socketOpen());
    EXPECT_TRUE(eventually([&] { return server.disconnects == 1; }));
    waitSomeReconnects();
    EXPECT_EQ(server.requests.size(), 1);
}

TEST_F(ChatSocketTest, ConnectsDoNotOverlapAndAConnectFollowsANewAccount) {
    openWithServer();
    // Neither call is awaited, so the second one does not wait for the first to finish. Two
    // connections would show as two requests.
    detach(chats->_connectChatSocket());
    detach(chats->_connectChatSocket());
    ASSERT_TRUE(eventually([&] { return server.sockets.size() == 1; }));
    waitSomeReconnects();
    EXPECT_EQ(server.requests.size(), 1);

    // The connect flow stored another account: the socket is opened again with it.
    setToken("other-account");
    // Emitted by hand in place of running the connect flow; setToken alone would leave the old
    // socket open.
    Q_EMIT sync->accountConnected();
    ASSERT_TRUE(eventually([&] { return server.requests.size() == 2; }));
    EXPECT_EQ(server.queries().last(), "/chat/ws?token=other-account");
    // One disconnect is the old socket's, so the new account replaces the connection instead of
    // adding a second.
    EXPECT_TRUE(eventually([&] { return server.disconnects == 1; }));
}

TEST_F(ChatSocketTest, ANotificationRefreshesEveryServerThreadWhileChatsAreShown) {
    openWithServer(
        {chatThread("chat-1", "B", "b@example.com", "c1", at("2025-03-02T10:00:00")),
         chatThread("chat-2", "C", "c@example.com", std::nullopt, at("2025-03-03T10:00:00")),
         chatThread("chat-3", "D", "d@example.com", "c3", at("2025-03-04T10:00:00"))});
    workspace->setActiveSpace("chats");
    run(chats->_connectChatSocket());
    ASSERT_TRUE(eventually([&] { return connected() && server.sockets.size() == 1; }));
    // The connect's own refresh of the two server threads, which find nothing yet.
    ASSERT_TRUE(eventually([&] { return api.chatPagesAsked.count(QString()) == 2; }));
    api.chatMessages.insert("c1", {relayed("s1", R"({"text":"hello from B"})")});
    api.chatPagesAsked.clear();

    // A binary frame is ignored; a text notification refreshes the two server threads.
    server.sendBinary(R"({"type":"chat_message"})");
    server.sendText(R"({"type":"chat_message","contactId":"c1"})");
    ASSERT_TRUE(eventually([&] { return api.chatPagesAsked.count(QString()) == 2; }));
    ASSERT_TRUE(eventually([&] { return texts("chat-1") == QStringList({"hello from B"}); }));
    // Silent: nothing is shown. One refresh per server thread; the binary frame started none.
    EXPECT_TRUE(allSnacks().isEmpty());
    waitSomeReconnects();
    EXPECT_EQ(api.chatPagesAsked.count(QString()), 2);
}

// A notification is a few dozen bytes: a frame or a message past the socket's limit is not
// delivered and closes the socket, which is then opened again like after any other end.
TEST_F(ChatSocketTest, AFrameOrMessagePastTheLimitClosesTheSocketUndelivered) {
    constexpr qint64 kLimit = 64 * 1024;
    // A chat notification of exactly this many UTF-8 bytes.
    const auto notification = [](qint64 bytes) {
        const QString start = R"({"type":"chat_message","padding":")";
        return start + QString(bytes - start.size() - 2, u'x') + R"("})";
    };
    struct Case {
        const char* name;
        qint64 bytes;
        // The frames it is cut into on the way; 0: one frame.
        quint64 frameBytes;
        bool delivered;
    };
    const Case cases[] = {
        {"one frame at the limit", kLimit, 0, true},
        {"at the limit in small frames", kLimit, 16 * 1024, true},
        {"one frame a byte past the limit", kLimit + 1, 0, false},
        {"a message a byte past the limit in small frames", kLimit + 1, 16 * 1024, false},
        {"one frame of a mebibyte", 1024 * 1024, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.requests.clear();
        server.sockets.clear();
        api.chatPagesAsked.clear();
        openWithServer(
            {chatThread("chat-1", "B", "b@example.com", "c1", at("2025-03-02T10:00:00")),
             chatThread("chat-3", "D", "d@example.com", "c3", at("2025-03-04T10:00:00"))});
        workspace->setActiveSpace("chats");
        run(chats->_connectChatSocket());
        ASSERT_TRUE(eventually([&] { return connected() && server.sockets.size() == 1; }));
        // This connection's end only: the one of the case before may still be closing.
        bool closed = false;
        // The socket outlives this case; its signal stops reaching `closed` with the case.
        const QObject caseScope;
        QObject::connect(server.sockets.first(), &QWebSocket::disconnected, &caseScope,
                         [&closed] { closed = true; });
        // The refresh that follows the connect is done before the frame is sent.
        ASSERT_TRUE(eventually([&] { return api.chatPagesAsked.size() == 2; }));
        api.calls.clear();

        const QString message = notification(c.bytes);
        ASSERT_EQ(message.toUtf8().size(), c.bytes);
        if (c.frameBytes == 0) {
            server.sendText(message);
        } else {
            server.sendTextInFrames(message, c.frameBytes);
        }
        if (c.delivered) {
            EXPECT_TRUE(eventually([&] { return api.calls.count("listChatMessages") == 2; }));
            EXPECT_FALSE(closed);
        } else {
            // Closed at the frame that passed the limit, before anything of it was delivered.
            EXPECT_TRUE(eventually([&] { return closed; }));
            EXPECT_EQ(api.calls.count("listChatMessages"), 0);
            EXPECT_TRUE(eventually([&] { return server.requests.size() == 2; }));
        }
        TearDown();
    }
}

TEST_F(ChatSocketTest, OnlyAChatMessageNotificationInTheChatsSpaceRefreshes) {
    // `refreshes` is the number of listChatMessages calls: 2 for the two threads with a server
    // contact, or 0 when the frame or the shown space rules a refresh out.
    struct Case {
        const char* name;
        QString space;
        QString frame;
        int refreshes;
    };
    const std::vector<Case> cases{
        {"chat message", "chats", R"({"type":"chat_message"})", 2},
        {"notes shown", "notes", R"({"type":"chat_message"})", 0},
        {"passwords shown", "main", R"({"type":"chat_message"})", 0},
        {"another type", "chats", R"({"type":"vault_updated"})", 0},
        {"type not text", "chats", R"({"type":1})", 0},
        {"no type", "chats", R"({"kind":"chat_message"})", 0},
        {"an array", "chats", R"(["chat_message"])", 0},
        {"not JSON", "chats", "chat_message", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openWithServer(
            {chatThread("chat-1", "B", "b@example.com", "c1", at("2025-03-02T10:00:00")),
             chatThread("chat-2", "C", "c@example.com", std::nullopt, at("2025-03-03T10:00:00")),
             chatThread("chat-3", "D", "d@example.com", "c3", at("2025-03-04T10:00:00"))});
        api.calls.clear();
        workspace->setActiveSpace(c.space);
        // The handler is called directly, without a connection, so each case tests only how the
        // frame is judged.
        chats->_handleChatSocketMessage(c.frame);
        // A refresh runs on after the handler returns. Most cases expect no call and so have
        // nothing to wait for; a few rounds of the event loop give a wrong refresh the chance to
        // show.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(api.calls.count("listChatMessages"), c.refreshes);
        TearDown();
    }
}

// A notification while another space is shown fetches nothing then, but is not dropped: the
// threads are refreshed once the chats are shown.
TEST_F(ChatSocketTest, ANotificationInAnotherSpaceRefreshesOnceTheChatsAreShown) {
    openWithServer(
        {chatThread("chat-1", "B", "b@example.com", "c1", at("2025-03-02T10:00:00")),
         chatThread("chat-2", "C", "c@example.com", std::nullopt, at("2025-03-03T10:00:00"))});
    api.chatMessages.insert("c1", {relayed("s1", R"({"text":"while away"})")});
    workspace->setActiveSpace("notes");
    chats->_handleChatSocketMessage(R"({"type":"chat_message"})");
    chats->_handleChatSocketMessage(R"({"type":"chat_message"})");
    workspace->setActiveSpace("main");
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(api.chatPagesAsked.isEmpty());

    workspace->setActiveSpace("chats");
    ASSERT_TRUE(eventually([&] { return texts("chat-1") == QStringList({"while away"}); }));
    EXPECT_EQ(api.chatPagesAsked.count(QString()), 1);
    // Shown again later without a notification meanwhile: nothing more.
    api.chatPagesAsked.clear();
    workspace->setActiveSpace("notes");
    workspace->setActiveSpace("chats");
    waitSomeReconnects();
    EXPECT_TRUE(api.chatPagesAsked.isEmpty());
}

// A service that stops answering (the connection dropped without a close) is noticed by the
// pings: no pong within the timeout closes the socket, a new one opens, and every thread is
// refreshed after each connect. A service that answers keeps its socket.
TEST_F(ChatSocketTest, ASocketLeftWithoutPongsIsGivenUpAndOpenedAgain) {
    // Pings often; a pong may take long (a busy machine is no dead socket).
    chatDurationsUsed.chatSocketPing = std::chrono::milliseconds(10);
    chatDurationsUsed.chatSocketPongTimeout = std::chrono::seconds(10);
    {
        SCOPED_TRACE("pongs come");
        openWithServer(
            {chatThread("chat-1", "B", "b@example.com", "c1", at("2025-03-02T10:00:00"))});
        workspace->setActiveSpace("chats");
        run(chats->_connectChatSocket());
        ASSERT_TRUE(eventually([&] { return connected(); }));
        waitSomeReconnects();
        EXPECT_EQ(server.requests.size(), 1);
        EXPECT_EQ(server.disconnects, 0);
        EXPECT_TRUE(connected());
        TearDown();
    }
    SCOPED_TRACE("silent");
    // No pong ever comes here: the timeout only decides how soon that is noticed.
    chatDurationsUsed.chatSocketPongTimeout = std::chrono::milliseconds(20);
    SilentSocketServer silent;
    api.chatPagesAsked.clear();
    openWithServer({chatThread("chat-1", "B", "b@example.com", "c1", at("2025-03-02T10:00:00"))});
    endpoint.setAddress(silent.address());
    workspace->setActiveSpace("chats");
    run(chats->_connectChatSocket());
    ASSERT_TRUE(
        eventually([&] { return silent.dropped.size() >= 2 && silent.handshaken.size() >= 3; }));
    // Each given-up connection was pinged before it was dropped, and dropped in the order opened.
    EXPECT_TRUE(silent.pinged(0));
    EXPECT_TRUE(silent.pinged(1));
    EXPECT_EQ(silent.dropped.mid(0, 2), QList<int>({0, 1}));
    // A refresh of the thread followed each connect.
    EXPECT_GE(api.chatPagesAsked.count(QString()), 2);
}

// The platform's hook (a resume from sleep, a network change): the socket is dropped and opened
// again at once, and the threads refreshed; without an account nothing opens.
TEST_F(ChatSocketTest, AResumeOrANetworkChangeOpensTheSocketAgainAtOnce) {
    openWithServer({chatThread("chat-1", "B", "b@example.com", "c1", at("2025-03-02T10:00:00"))});
    workspace->setActiveSpace("chats");
    run(chats->_connectChatSocket());
    ASSERT_TRUE(eventually([&] { return connected() && api.chatPagesAsked.size() == 1; }));
    const QWebSocket* before = chats->chatSocket();

    chats->_reconnectChatSocketNow();
    ASSERT_TRUE(eventually([&] { return server.requests.size() == 2 && connected(); }));
    EXPECT_NE(chats->chatSocket(), before);
    EXPECT_TRUE(eventually([&] { return server.disconnects == 1; }));
    EXPECT_TRUE(eventually([&] { return api.chatPagesAsked.size() == 2; }));
    EXPECT_EQ(chats->chatReconnectTimer(), nullptr);
    TearDown();

    openWithServer({}, false);
    chats->_reconnectChatSocketNow();
    waitSomeReconnects();
    EXPECT_EQ(server.requests.size(), 2);
    EXPECT_FALSE(chats->socketOpen());
}

}  // namespace
}  // namespace nimbral::test
