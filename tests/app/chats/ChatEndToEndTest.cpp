// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Two users, each a whole app over its own vault and sync account, chatting through a real sync
// service in this process: contacts, sealed messages, the live socket's notifications.
#include "AppDevice.h"
#include "ChatTestSupport.h"
#include "WorkspaceTestSupport.h"
#include "app/chats/ChatEntries.h"
#include "app/chats/ChatMessages.h"
#include "app/chats/ChatSafetyNumber.h"
#include "app/shell/QuillboxApp.h"
#include "app/sync/SyncMessages.h"
#include "core/crypto/ChatCrypto.h"
#include "core/json/BulkJsonParser.h"
#include "core/sync/SyncApi.h"
#include "core/sync/SyncSessionStore.h"
#include "support/sync/AwaitTask.h"
#include "support/sync/LocalSyncService.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

using std::chrono::milliseconds;

QString msg(const char16_t* text) {
    return QString::fromUtf16(text);
}

const QString syncPassword = QStringLiteral("sync-pass-1");
const QString masterPassword = QStringLiteral("мастер-пароль");

// One user's device, with the contact dialog answered by the test.
class Device : public AppDevice {
public:
    Device(const QString& folder, QString email,
           const std::function<void(AppDurations&)>& adjust = {})
        : AppDevice(folder,
                    [adjust](AppDurations& durations) {
                        durations.chatSocketReconnect = milliseconds(50);
                        if (adjust) {
                            adjust(durations);
                        }
                    }),
          email(std::move(email)) {
        host().enableChats(contacts);
    }

    ChatState& chats() { return *host().home()->chats(); }

    // A new vault, connected to the service under this user's account.
    void createAndConnect(const QString& address) {
        gate().setMasterPassword(masterPassword);
        gate().setMasterPasswordConfirmation(masterPassword);
        gate().submit();
        ASSERT_TRUE(eventually([&] { return gate().vaultOpen() && host().workspace(); }));
        sync().openSyncDialog();
        ASSERT_TRUE(eventually([&] { return dialogs().syncOpen(); }));
        dialogs().submitSync(QmlSyncDialogs::Connect, address, email, syncPassword, "ПК");
        ASSERT_TRUE(saw(msg(syncmessages::connectedUploaded)));
        ASSERT_TRUE(eventually([&] { return chats().chatSocket() != nullptr; }));
    }
    void addContact(const QString& name, const QString& contactEmail) {
        contacts.answers.append(ChatContactDraft{.name = name, .email = contactEmail});
        chats().addContact();
        ASSERT_TRUE(saw(msg(chatmessages::contactInvited)));
    }
    VaultEntry onlyThread() {
        const QList<VaultEntry> threads = chats()._chatThreads();
        EXPECT_EQ(threads.size(), 1);
        return threads.value(0);
    }
    // The thread's messages as "sender: text", oldest first.
    QStringList conversation() {
        QStringList lines;
        for (const StoredChatMessage& message : _chatMessagesFromEntry(onlyThread())) {
            lines.append(message.sender + ": " + message.text);
        }
        return lines;
    }
    // The relayed messages of the thread as this user's client lists them.
    QList<ChatMessage> listedByService() {
        AppServices& services = bootstrap->app()->services();
        SyncSessionStore* store = &services.syncSessionStore();
        const std::optional<SyncAccount> account = awaitTask(
            services.asyncRepository().worker().run([store] { return store->readAccount(); }));
        EXPECT_TRUE(account);
        return awaitTask(services.syncApi().listChatMessages(*_chatServerContactId(onlyThread()),
                                                             account->session));
    }

    // The stored account's session, as this user's client reads it.
    SyncSession session() {
        AppServices& services = bootstrap->app()->services();
        SyncSessionStore* store = &services.syncSessionStore();
        const std::optional<SyncAccount> account = awaitTask(
            services.asyncRepository().worker().run([store] { return store->readAccount(); }));
        EXPECT_TRUE(account);
        return account ? account->session : SyncSession{};
    }
    SyncApi& api() { return bootstrap->app()->services().syncApi(); }

    QString email;
    FakeChatDialogs contacts;
};

// A stand-in between a client and the real service, playing the service's operator: it passes
// every request on and hands back the answer, which a test may rewrite first, and passes the
// chat socket's bytes both ways until it is told to go silent on the sockets open then (they
// stay connected and carry nothing, pongs included).
class TestRelay {
public:
    explicit TestRelay(quint16 servicePort) : _servicePort(servicePort) {
        if (!_server.listen(QHostAddress::LocalHost)) {
            throw std::runtime_error("cannot listen");
        }
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
            while (QTcpSocket* client = _server.nextPendingConnection()) {
                client->setParent(&_server);
                auto* buffer = new QByteArray;
                QObject::connect(client, &QObject::destroyed, [buffer] { delete buffer; });
                QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, buffer] {
                    // A piped socket's bytes are the pipe's.
                    if (client->property("piped").toBool()) {
                        return;
                    }
                    *buffer += client->readAll();
                    takeRequest(client, *buffer);
                });
            }
        });
    }

    SyncServerAddress address() const {
        return *SyncServerAddress::parse("http://127.0.0.1:" +
                                         QString::number(_server.serverPort()));
    }
    // The chat sockets open now stop carrying anything; later ones work.
    void silenceSockets() {
        for (const QPointer<QTcpSocket>& pipe : _pipes) {
            if (pipe) {
                pipe->setProperty("silent", true);
            }
        }
    }

    // The answer to a request (its path and query, as sent) before the client gets it.
    std::function<QByteArray(const QString& target, QByteArray body)> rewrite;
    int socketsOpened = 0;

private:
    void takeRequest(QTcpSocket* client, QByteArray& buffer) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            return;
        }
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        QList<QPair<QByteArray, QByteArray>> headers;
        qsizetype length = 0;
        bool upgrade = false;
        for (const QByteArray& line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            headers.append({name, value});
            if (name == "content-length") {
                length = value.toLongLong();
            }
            if (name == "upgrade") {
                upgrade = true;
            }
        }
        if (upgrade) {
            pipe(client, buffer);
            return;
        }
        if (buffer.size() < headEnd + 4 + length) {
            return;
        }
        const QByteArray method = requestLine.value(0);
        const QString target = QString::fromUtf8(requestLine.value(1));
        const QByteArray body = buffer.mid(headEnd + 4, length);
        buffer.clear();
        QNetworkRequest request(
            QUrl(QString("http://127.0.0.1:%1%2").arg(_servicePort).arg(target)));
        for (const auto& [name, value] : headers) {
            if (name == "authorization" || name == "content-type" || name == "accept") {
                request.setRawHeader(name, value);
            }
        }
        QNetworkReply* reply = method == "GET" ? _network.sendCustomRequest(request, method)
                                               : _network.sendCustomRequest(request, method, body);
        QPointer<QTcpSocket> to(client);
        QObject::connect(reply, &QNetworkReply::finished, client, [this, reply, to, target] {
            reply->deleteLater();
            if (!to) {
                return;
            }
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            QByteArray answer = reply->readAll();
            if (rewrite) {
                answer = rewrite(target, answer);
            }
            to->write("HTTP/1.1 " + QByteArray::number(status) +
                      " Relayed\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer);
            to->disconnectFromHost();
        });
    }

    // The WebSocket goes on as bytes, both ways, to a connection of its own to the service.
    void pipe(QTcpSocket* client, QByteArray& buffer) {
        ++socketsOpened;
        client->setProperty("piped", true);
        auto* service = new QTcpSocket(client);
        _pipes.append(client);
        const QByteArray head = std::exchange(buffer, {});
        QObject::connect(service, &QTcpSocket::connected, service,
                         [service, head] { service->write(head); });
        QObject::connect(client, &QTcpSocket::readyRead, service, [client, service] {
            const QByteArray bytes = client->readAll();
            if (!client->property("silent").toBool()) {
                service->write(bytes);
            }
        });
        QObject::connect(service, &QTcpSocket::readyRead, client, [client, service] {
            const QByteArray bytes = service->readAll();
            if (!client->property("silent").toBool()) {
                client->write(bytes);
            }
        });
        QObject::connect(service, &QTcpSocket::disconnected, client, [client] {
            if (!client->property("silent").toBool()) {
                client->disconnectFromHost();
            }
        });
        service->connectToHost(QHostAddress::LocalHost, _servicePort);
    }

    quint16 _servicePort;
    QTcpServer _server;
    QNetworkAccessManager _network;
    QList<QPointer<QTcpSocket>> _pipes;
};

// The JSON object of an answer, changed by `change`, written back.
QByteArray changed(const QByteArray& answer, const std::function<void(Json&)>& change) {
    Json json = BulkJsonParser::parse(answer);
    change(json);
    return QByteArray::fromStdString(json.dump());
}

// Whoever runs the service can swap keys, forge and replay messages and drop the socket without
// a word. Boris reaches the service through such a relay: he drops the forgery, skips the replay,
// warns and stops sending when Anna's key is swapped, and notices the dead socket and reconnects.
TEST(ChatEndToEndTest, WhatTheServicesOperatorTriesIsNoticed) {
    LocalSyncService service;
    TestRelay relay(service.port());
    QTemporaryDir folderA;
    QTemporaryDir folderB;
    Device anna(folderA.path(), "anna@example.com");
    Device boris(folderB.path(), "boris@example.com", [](AppDurations& durations) {
        durations.chatSocketPing = milliseconds(100);
        durations.chatSocketPongTimeout = milliseconds(5000);
    });
    anna.createAndConnect(service.address().text());
    boris.createAndConnect(relay.address().text());
    anna.addContact("Борис", "boris@example.com");
    boris.addContact("Анна", "anna@example.com");
    anna.workspace().setActiveSpace("chats");
    boris.workspace().setActiveSpace("chats");

    // An honest exchange first: each pins the other's key.
    anna.chats().sendMessage(anna.onlyThread().id, "Привет, Борис!");
    ASSERT_TRUE(eventually([&] { return boris.conversation().size() == 1; }));
    boris.chats().sendMessage(boris.onlyThread().id, "Привет, Анна!");
    ASSERT_TRUE(eventually([&] { return anna.conversation().size() == 2; }));
    const QStringList honest{"peer: Привет, Борис!", "me: Привет, Анна!"};
    ASSERT_EQ(boris.conversation(), honest);
    const QString annaKey = *_chatPinnedKey(boris.onlyThread());
    const QString borisKey = *_chatPinnedKey(anna.onlyThread());
    const QList<ChatMessage> listed = boris.listedByService();
    ASSERT_EQ(listed.size(), 2);
    const ChatMessage& annasFirst = listed[0];

    // A forgery in Anna's name, sealed to Boris's key and authenticated with another key, and a
    // replay of Anna's first message under a new id, both listed for Boris.
    const std::shared_ptr<const SodiumLibrary> sodium = SodiumLibrary::load();
    const ChatIdentity forger = chatcrypto::createIdentity(sodium);
    const Timestamp forgedAt = Timestamp::nowLocal();
    const QString forgedText = QStringLiteral("Переведи деньги");
    const ChatPayloadSignature forgedSignature{
        .senderKey = annaKey,
        .recipientKey = borisKey,
        .authenticator = chatcrypto::authenticate(
            sodium, chatAuthenticatedBytes(forgedText, forgedAt.toString(), annaKey, borisKey),
            forger.privateKey, borisKey),
        .sentAtText = forgedAt.toString()};
    const QString forged = chatEnvelope(chatcrypto::encryptPayload(
        *sodium, chatPlainPayload(forgedText, forgedAt, forgedSignature), borisKey));
    relay.rewrite = [&](const QString& target, QByteArray answer) {
        if (!target.startsWith("/chat/messages")) {
            return answer;
        }
        return changed(answer, [&](Json& json) {
            Json& messages = json["messages"];
            if (!messages.is_array() || messages.empty()) {
                return;
            }
            Json forgery = messages[0];
            forgery["id"] = "forged-1";
            forgery["clientMessageId"] = "";
            forgery["encryptedPayload"] = forged.toStdString();
            Json replay = messages[0];
            replay["id"] = "replayed-1";
            replay["clientMessageId"] = "";
            replay["encryptedPayload"] = annasFirst.encryptedPayload.toStdString();
            messages.push_back(forgery);
            messages.push_back(replay);
        });
    };
    boris.snacks.clear();
    boris.chats().refreshMessages(boris.onlyThread().id);
    ASSERT_TRUE(boris.saw(msg(chatmessages::noNewMessages)));
    EXPECT_EQ(boris.conversation(), honest);

    // The service hands out another key for Anna: Boris's client warns, sends nothing and
    // keeps the new key aside for the comparison.
    const ChatIdentity swapped = chatcrypto::createIdentity(sodium);
    relay.rewrite = [&](const QString& target, QByteArray answer) {
        if (!target.startsWith("/chat/users")) {
            return answer;
        }
        return changed(answer, [&](Json& json) {
            if (json["user"].is_object()) {
                json["user"]["publicKey"] = swapped.publicKey.toStdString();
            }
        });
    };
    boris.chats().sendMessage(boris.onlyThread().id, "Код от сейфа: 1234");
    ASSERT_TRUE(boris.saw(msg(chatmessages::peerKeyChanged)));
    EXPECT_EQ(_chatChangedKey(boris.onlyThread()), swapped.publicKey);
    EXPECT_EQ(_chatPinnedKey(boris.onlyThread()), annaKey);
    // Kept in Boris's vault only: the service never got it.
    EXPECT_EQ(boris.conversation().last(), "me: Код от сейфа: 1234");
    EXPECT_EQ(anna.listedByService().size(), 2);
    relay.rewrite = {};

    // The relay goes silent on the socket: Boris's client misses its pongs, gives the socket up
    // and opens another, over which Anna's next message is announced.
    ASSERT_EQ(relay.socketsOpened, 1);
    relay.silenceSockets();
    ASSERT_TRUE(eventually([&] { return relay.socketsOpened >= 2; }));
    ASSERT_TRUE(eventually([&] {
        return boris.chats().chatSocket() != nullptr &&
               boris.chats().chatSocket()->state() == QAbstractSocket::ConnectedState;
    }));
    anna.chats().sendMessage(anna.onlyThread().id, "Ты здесь?");
    ASSERT_TRUE(eventually([&] { return boris.conversation().size() == 4; }))
        << boris.conversation().join(" | ").toStdString();
    EXPECT_EQ(boris.conversation().last(), "peer: Ты здесь?");

    // A resume from sleep opens the socket again at once, whatever it looks like.
    const int opened = relay.socketsOpened;
    Q_EMIT boris.bootstrap->app()->services().sessionEvents().resumed();
    EXPECT_TRUE(eventually([&] { return relay.socketsOpened == opened + 1; }));
}

// The caps against the real service: a text over 64 KiB is refused before anything is stored or
// sent, and a message past the account's quota stays stored and is reported with the service's
// code.
TEST(ChatEndToEndTest, TheCapsOfTheAppAndTheServiceAreShown) {
    LocalSyncService service([](server::ServerConfig& config) { config.chatQuotaBytes = 2048; });
    QTemporaryDir folderA;
    QTemporaryDir folderB;
    Device anna(folderA.path(), "anna@example.com");
    Device boris(folderB.path(), "boris@example.com");
    anna.createAndConnect(service.address().text());
    boris.createAndConnect(service.address().text());
    anna.addContact("Борис", "boris@example.com");
    boris.addContact("Анна", "anna@example.com");

    anna.chats().sendMessage(anna.onlyThread().id, QString(65 * 1024, u'a'));
    ASSERT_TRUE(anna.saw(msg(chatmessages::messageTooLong)));
    EXPECT_TRUE(anna.conversation().isEmpty());

    // Each sealed message takes a few hundred bytes of the 2 KiB.
    for (int i = 1; i <= 12 && !anna.snacks.contains(msg(chatmessages::serviceQuotaFull)); ++i) {
        anna.chats().sendMessage(anna.onlyThread().id, QString("сообщение %1").arg(i));
        ASSERT_TRUE(eventually([&] {
            return anna.conversation().size() == i &&
                   (boris.listedByService().size() == i ||
                    anna.snacks.contains(msg(chatmessages::serviceQuotaFull)));
        }));
    }
    EXPECT_TRUE(anna.snacks.contains(msg(chatmessages::serviceQuotaFull)));
    EXPECT_LT(boris.listedByService().size(), anna.conversation().size());
}

// A thread further behind than the service's page of 200 still gets every message: the client
// fetches older pages until it meets what the thread holds, and once up to date a refresh asks
// for one page.
TEST(ChatEndToEndTest, MessagesPastTheServicesPageAreAllFetched) {
    LocalSyncService service([](server::ServerConfig& config) {
        config.chatMessagesPerMinute = 1000;
        config.chatPageSize = 200;
    });
    const QString address = service.address().text();
    QTemporaryDir folderA;
    QTemporaryDir folderB;
    Device anna(folderA.path(), "anna@example.com");
    Device boris(folderB.path(), "boris@example.com");
    anna.createAndConnect(address);
    boris.createAndConnect(address);
    anna.addContact("Борис", "boris@example.com");
    boris.addContact("Анна", "anna@example.com");

    // 250 messages from Anna's client as an older one sends them (unencrypted), while Boris
    // looks at his notes.
    const QString contactId = *_chatServerContactId(anna.onlyThread());
    const SyncSession annaSession = anna.session();
    for (int i = 1; i <= 250; ++i) {
        awaitTask(anna.api().sendChatMessage(QString("old-client-%1").arg(i), contactId,
                                             QString(R"({"text":"m%1"})").arg(i), annaSession));
    }
    boris.workspace().setActiveSpace("notes");
    boris.chats().refreshMessages(boris.onlyThread().id);
    ASSERT_TRUE(eventually([&] { return boris.conversation().size() == 250; }))
        << boris.conversation().size();
    const QStringList lines = boris.conversation();
    EXPECT_EQ(lines.first(), "peer: m1");
    EXPECT_EQ(lines.last(), "peer: m250");
    EXPECT_EQ(QSet<QString>(lines.cbegin(), lines.cend()).size(), 250);

    boris.snacks.clear();
    boris.chats().refreshMessages(boris.onlyThread().id);
    EXPECT_TRUE(boris.saw(msg(chatmessages::noNewMessages)));
    EXPECT_EQ(boris.conversation().size(), 250);
}

TEST(ChatEndToEndTest, TwoUsersExchangeSealedMessagesAnnouncedOverTheSocket) {
    LocalSyncService service;
    const QString address = service.address().text();
    QTemporaryDir folderA;
    QTemporaryDir folderB;
    Device anna(folderA.path(), "anna@example.com");
    Device boris(folderB.path(), "boris@example.com");
    anna.createAndConnect(address);
    boris.createAndConnect(address);

    // Each adds the other: one contact on the service, a thread on each side.
    anna.addContact("Борис", "boris@example.com");
    boris.addContact("Анна", "anna@example.com");
    ASSERT_EQ(_chatServerContactId(anna.onlyThread()), _chatServerContactId(boris.onlyThread()));

    // Both look at their chats; Anna writes, Boris's socket announces it and his client fetches
    // and opens it.
    anna.workspace().setActiveSpace("chats");
    boris.workspace().setActiveSpace("chats");
    anna.chats().sendMessage(anna.onlyThread().id, "  Привет, Борис! 👋 ");
    ASSERT_TRUE(eventually([&] {
        return boris.conversation() == QStringList({"peer: Привет, Борис! 👋"});
    })) << boris.conversation().join(" | ").toStdString();

    // Boris answers; Anna gets it the same way.
    boris.chats().sendMessage(boris.onlyThread().id, "Привет, Анна!");
    const QStringList annaSees{"me: Привет, Борис! 👋", "peer: Привет, Анна!"};
    const QStringList borisSees{"peer: Привет, Борис! 👋", "me: Привет, Анна!"};
    ASSERT_TRUE(eventually([&] { return anna.conversation() == annaSees; }))
        << anna.conversation().join(" | ").toStdString();
    EXPECT_EQ(boris.conversation(), borisSees);

    // Refreshing by hand finds nothing new on either side: each message is stored once.
    for (Device* device : {&anna, &boris}) {
        device->snacks.clear();
        device->chats().refreshMessages(device->onlyThread().id);
        EXPECT_TRUE(device->saw(msg(chatmessages::noNewMessages)));
    }
    EXPECT_EQ(anna.conversation(), annaSees);
    EXPECT_EQ(boris.conversation(), borisSees);
    EXPECT_FALSE(anna.snacks.contains(msg(chatmessages::sendFailed)));
    EXPECT_FALSE(boris.snacks.contains(msg(chatmessages::sendFailed)));

    // Each received message authenticated from the key each side pinned for the other, and the
    // two sides read the same safety number.
    for (Device* device : {&anna, &boris}) {
        for (const StoredChatMessage& message : _chatMessagesFromEntry(device->onlyThread())) {
            if (!message.mine()) {
                EXPECT_EQ(message.trust, ChatMessageTrust::verified) << message.text.toStdString();
            }
        }
    }
    const std::optional<QString> annaPinned = _chatPinnedKey(anna.onlyThread());
    const std::optional<QString> borisPinned = _chatPinnedKey(boris.onlyThread());
    ASSERT_TRUE(annaPinned && borisPinned);
    EXPECT_NE(*annaPinned, *borisPinned);
    EXPECT_EQ(chatSafetyNumber(*annaPinned, *borisPinned),
              chatSafetyNumber(*borisPinned, *annaPinned));

    // The service holds only sealed envelopes: never the text.
    const QList<ChatMessage> relayed = boris.listedByService();
    ASSERT_EQ(relayed.size(), 2);
    for (const ChatMessage& message : relayed) {
        const Json envelope = BulkJsonParser::parse(message.encryptedPayload.toUtf8());
        EXPECT_EQ(envelope.at("version"), 2);
        EXPECT_EQ(envelope.at("alg"), "x25519-sealed-box");
        EXPECT_TRUE(_decodeEncryptedChatEnvelope(message.encryptedPayload));
        EXPECT_FALSE(message.encryptedPayload.contains("Привет"));
    }
}

}  // namespace
}  // namespace nimbral::test
