// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// GET /chat/messages: a page of up to a few hundred large messages is read and written on the
// worker pool, only a few at once, into one answer buffer whose bytes are the compact JSON the
// clients have always read.

#include "SyncTestServer.h"

#include "server/SyncHttpServer.h"

#include <memory>
#include <string>
#include <vector>

namespace nimbral::server::test {
namespace {

class ChatListingsTest : public ServerTest {
protected:
    // Ann and Bob, contacts of each other, and the id of their contact.
    std::string pairUp(const Account& ann, const Account& bob) {
        const Reply added = http().post("/chat/contacts",
                                        {{"email", bob.email}, {"displayName", "Bob"}}, ann.token);
        EXPECT_EQ(added.status, 201) << added.raw.toStdString();
        EXPECT_EQ(
            http()
                .post("/chat/contacts", {{"email", ann.email}, {"displayName", "Ann"}}, bob.token)
                .status,
            201);
        return added.json["contact"]["id"].get<std::string>();
    }
    Reply send(const Account& sender, const std::string& contactId, const std::string& payload,
               const std::string& clientId) {
        return http().post("/chat/messages",
                           {{"contactId", contactId},
                            {"encryptedPayload", payload},
                            {"clientMessageId", clientId}},
                           sender.token);
    }
    QString pagePath(const std::string& contactId) const {
        return QStringLiteral("/chat/messages?contactId=%1").arg(QString::fromStdString(contactId));
    }
};

QByteArray bodyOf(const QByteArray& answer) {
    const qsizetype end = answer.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : answer.mid(end + 4);
}

TEST_P(ChatListingsTest, ListingsRunOnTheWorkersAFewAtOnceWhileOthersAreAnswered) {
    ServerConfig config = baseConfig();
    // More threads than listings may run: the pool is not what holds them back.
    config.workerThreads = 8;
    const auto gate = WorkerGate::installedIn(config);
    const quint16 port = start(config);
    const Account ann = connect("ann@example.org");
    const Account bob = connect("bob@example.org");
    const std::string contactId = pairUp(ann, bob);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(send(i % 2 == 0 ? ann : bob, contactId, "sealed-" + std::to_string(i),
                       "client-" + std::to_string(i))
                      .status,
                  201);
    }
    const QByteArray expected = http().get(pagePath(contactId), ann.token).raw;
    gate->closed = true;

    constexpr int asking = SyncHttpServer::maxChatListings + 3;
    std::vector<std::unique_ptr<RawConnection>> listings;
    for (int i = 0; i < asking; ++i) {
        listings.push_back(std::make_unique<RawConnection>(port));
        listings.back()->send("GET " + pagePath(contactId).toUtf8() +
                              " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                              QByteArray::fromStdString(ann.token) + "\r\n\r\n");
    }
    ASSERT_TRUE(waitUntil([&] { return gate->entered.load() >= SyncHttpServer::maxChatListings; }));
    // A bystander is answered while the listings are held, and no further listing has begun.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(http().get("/vault/latest-version", bob.token).status, 200);
    }
    EXPECT_EQ(gate->entered.load(), SyncHttpServer::maxChatListings);

    gate->permits.release(asking);
    for (int i = 0; i < asking; ++i) {
        const QByteArray answer = listings[std::size_t(i)]->readAnswer();
        EXPECT_EQ(statusOf(answer), 200) << i;
        EXPECT_EQ(bodyOf(answer), expected) << i;
    }
    EXPECT_EQ(gate->entered.load(), asking);
}

// The page is written without a JSON document: its bytes are still those of one, compact, with
// the members in their order and only quotation marks, backslashes and control characters
// escaped.
TEST_P(ChatListingsTest, APageIsCompactJsonWhateverItsTextsHold) {
    start();
    const Account ann = connect("ann@example.org");
    const Account bob = connect("bob@example.org");
    const std::string contactId = pairUp(ann, bob);
    const std::vector<std::string> payloads = {
        "plain Base64+/=",
        "quote \" backslash \\ slash /",
        std::string("controls \b\f\n\r\t \x01 \x1f \x7f end"),
        "UTF-8 \xc3\xa9 \xe2\x80\x8b \xf0\x9f\x94\x92",
        "",
    };
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        ASSERT_EQ(send(ann, contactId, payloads[i], "c\"" + std::to_string(i)).status, 201) << i;
        _clock.advance(1000);
    }
    const Reply page = http().get(pagePath(contactId), bob.token);
    ASSERT_EQ(page.status, 200);
    const auto ordered = nlohmann::ordered_json::parse(page.raw.toStdString());
    EXPECT_EQ(page.raw.toStdString(), ordered.dump());
    ASSERT_EQ(page.json["messages"].size(), payloads.size());
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        const nlohmann::json& message = page.json["messages"][i];
        EXPECT_EQ(message["encryptedPayload"], payloads[i]) << i;
        EXPECT_EQ(message["clientMessageId"], "c\"" + std::to_string(i)) << i;
        std::vector<std::string> members;
        for (const auto& [name, value] : ordered["messages"][i].items()) {
            members.push_back(name);
        }
        EXPECT_EQ(members,
                  (std::vector<std::string>{"id", "contactId", "senderUserId", "senderDeviceId",
                                            "recipientUserId", "encryptedPayload",
                                            "clientMessageId", "createdAt"}))
            << i;
    }
}

NIMBRAL_FOR_EACH_BACKEND(ChatListingsTest);

}  // namespace
}  // namespace nimbral::server::test
