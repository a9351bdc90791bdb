// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Chat relay: user lookup, identity, contacts, messages, and the notification socket, within one
// instance and across instances.

#include "SyncTestServer.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

namespace nimbral::server::test {
namespace {

using nlohmann::json;

class ChatApiTest : public ServerTest {
protected:
    json contactWith(const Account& owner, const std::string& email, const std::string& name) {
        const Reply reply =
            http().post("/chat/contacts", {{"email", email}, {"displayName", name}}, owner.token);
        EXPECT_EQ(reply.status, 201) << reply.raw.toStdString();
        return reply.json["contact"];
    }
    Reply send(const Account& sender, const std::string& contactId, const std::string& payload,
               int instance = 0) {
        return http(instance).post("/chat/messages",
                                   {{"contactId", contactId},
                                    {"encryptedPayload", payload},
                                    {"clientMessageId", "client-" + payload}},
                                   sender.token);
    }
};

TEST_P(ChatApiTest, FindsUsersByEmailWithTheirPublishedKey) {
    start();
    const Account ann = connect("ann@example.org");
    const Account bob = connect("Bob+Chat@Example.org");

    const Reply unknown = http().get("/chat/users?email=nobody%40example.org", ann.token);
    ASSERT_EQ(unknown.status, 200);
    EXPECT_EQ(unknown.raw, QByteArray(R"({"user":null})"));
    // Only a user who shares a contact is found: until Ann adds Bob, he is answered as nobody.
    EXPECT_EQ(http().get("/chat/users?email=bob%2Bchat%40example.org", ann.token).raw, unknown.raw);
    contactWith(ann, "bob+chat@example.org", "Bob");

    // Form encoding: "+" as %2B; the address matches whatever its case.
    const Reply withoutKey = http().get("/chat/users?email=bob%2Bchat%40example.org", ann.token);
    ASSERT_EQ(withoutKey.status, 200);
    EXPECT_EQ(withoutKey.raw, QByteArray(R"({"user":{"email":"Bob+Chat@Example.org"}})"));

    const Reply invalid =
        http().post("/chat/identity", {{"publicKey", "desktop-client:PC"}}, bob.token);
    EXPECT_EQ(invalid.status, 400);
    EXPECT_EQ(invalid.error(), "INVALID_PUBLIC_KEY");
    EXPECT_EQ(http().post("/chat/identity", {{"publicKey", sampleChatKey(1)}}, bob.token).status,
              200);
    EXPECT_EQ(http().post("/chat/identity", {{"publicKey", sampleChatKey(2)}}, bob.token).status,
              200);

    const Reply withKey = http().get("/chat/users?email=BOB%2Bchat%40example.org", ann.token);
    EXPECT_EQ(withKey.json["user"]["publicKey"], sampleChatKey(2));
    // A space written as "+" is a space: no such address.
    EXPECT_EQ(http().get("/chat/users?email=bob+chat%40example.org", ann.token).raw,
              QByteArray(R"({"user":null})"));
}

TEST_P(ChatApiTest, BothSidesOfAPairShareOneContact) {
    start();
    const Account ann = connect("ann@example.org");
    const Account bob = connect("bob@example.org");

    const json fromAnn = contactWith(ann, " BOB@example.org ", "Bobby");
    ASSERT_TRUE(fromAnn["id"].is_string());
    EXPECT_EQ(fromAnn["peerUserId"], bob.userId);
    EXPECT_EQ(fromAnn["peerEmail"], "bob@example.org");
    EXPECT_EQ(fromAnn["displayName"], "Bobby");
    EXPECT_EQ(fromAnn["status"], "pending");
    EXPECT_TRUE(
        QDateTime::fromString(QString::fromStdString(fromAnn["createdAt"]), Qt::ISODateWithMs)
            .isValid());
    EXPECT_FALSE(fromAnn.contains("acceptedAt"));

    const json fromBob = contactWith(bob, "ann@example.org", "Ann");
    EXPECT_EQ(fromBob["id"], fromAnn["id"]);
    EXPECT_EQ(fromBob["peerUserId"], ann.userId);
    EXPECT_EQ(fromBob["displayName"], "Ann");
    EXPECT_EQ(fromBob["status"], "accepted");
    EXPECT_EQ(fromBob["createdAt"], fromAnn["createdAt"]);
    EXPECT_TRUE(fromBob["acceptedAt"].is_string());

    // Adding again (another device of Ann, say) names the same contact.
    const json again = contactWith(ann, "bob@example.org", "Bob");
    EXPECT_EQ(again["id"], fromAnn["id"]);
    EXPECT_EQ(again["displayName"], "Bob");
    EXPECT_EQ(again["status"], "accepted");

    const Reply unknown = http().post(
        "/chat/contacts", {{"email", "nobody@example.org"}, {"displayName", "X"}}, ann.token);
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.error(), "USER_NOT_FOUND");
    const Reply self = http().post(
        "/chat/contacts", {{"email", "ann@example.org"}, {"displayName", "Me"}}, ann.token);
    EXPECT_EQ(self.status, 400);
    EXPECT_EQ(self.error(), "INVALID_CONTACT");
}

TEST_P(ChatApiTest, MessagesAreRelayedBetweenTheTwoMembersOnly) {
    start();
    const Account ann = connect("ann@example.org");
    const Account bob = connect("bob@example.org");
    const Account cat = connect("cat@example.org");
    const std::string contactId = contactWith(ann, "bob@example.org", "Bob")["id"];

    // Bob has not added Ann yet; her first messages still reach him.
    const Reply sent = send(ann, contactId, "envelope-1");
    ASSERT_EQ(sent.status, 201) << sent.raw.toStdString();
    const json& message = sent.json["message"];
    EXPECT_TRUE(sent.raw.startsWith(R"({"message":{"id":)"));
    EXPECT_EQ(message["contactId"], contactId);
    EXPECT_EQ(message["senderUserId"], ann.userId);
    EXPECT_EQ(message["senderDeviceId"], ann.deviceId);
    EXPECT_EQ(message["recipientUserId"], bob.userId);
    EXPECT_EQ(message["encryptedPayload"], "envelope-1");
    EXPECT_EQ(message["clientMessageId"], "client-envelope-1");
    EXPECT_TRUE(message["createdAt"].is_string());
    _clock.advance(1000);
    ASSERT_EQ(send(bob, contactId, "envelope-2").status, 201);
    _clock.advance(1000);
    ASSERT_EQ(send(ann, contactId, "envelope-3").status, 201);

    for (const Account* member : {&ann, &bob}) {
        const Reply listed = http().get(
            QStringLiteral("/chat/messages?contactId=%1").arg(QString::fromStdString(contactId)),
            member->token);
        ASSERT_EQ(listed.status, 200);
        ASSERT_EQ(listed.json["messages"].size(), 3u);
        EXPECT_EQ(listed.json["messages"][0], message);
        EXPECT_EQ(listed.json["messages"][1]["senderUserId"], bob.userId);
        EXPECT_EQ(listed.json["messages"][1]["recipientUserId"], ann.userId);
        EXPECT_EQ(listed.json["messages"][2]["encryptedPayload"], "envelope-3");
    }

    // Someone outside the pair, or an unknown contact, finds nothing.
    const QString path =
        QStringLiteral("/chat/messages?contactId=%1").arg(QString::fromStdString(contactId));
    for (const QString& query : {path, QStringLiteral("/chat/messages?contactId=nope"),
                                 QStringLiteral("/chat/messages")}) {
        const Reply reply = http().get(query, cat.token);
        EXPECT_EQ(reply.status, 404) << query.toStdString();
        EXPECT_EQ(reply.error(), "CONTACT_NOT_FOUND");
    }
    EXPECT_EQ(send(cat, contactId, "intruder").error(), "CONTACT_NOT_FOUND");
    EXPECT_EQ(http().get(path, ann.token).json["messages"].size(), 3u);
}

TEST_P(ChatApiTest, MessagesHaveASizeARateAndAQuotaWhileTheContactIsPending) {
    ServerConfig config = baseConfig();
    config.maxChatMessageBytes = 4096;
    config.chatMessagesPerMinute = 4;
    config.chatPendingMessages = 2;
    start(config);
    const Account ann = connect("ann@example.org");
    const Account bob = connect("bob@example.org");
    const Account cat = connect("cat@example.org");
    const std::string toBob = contactWith(ann, "bob@example.org", "Bob")["id"];
    const std::string toCat = contactWith(ann, "cat@example.org", "Cat")["id"];
    contactWith(cat, "ann@example.org", "Ann");  // Cat has added Ann back

    const auto sized = [&](std::size_t bytes) {
        return http().post("/chat/messages",
                           {{"contactId", toCat},
                            {"encryptedPayload", std::string(bytes, 'x')},
                            {"clientMessageId", "sized"}},
                           ann.token);
    };
    const Reply tooLong = sized(4097);
    EXPECT_EQ(tooLong.status, 413);
    EXPECT_EQ(tooLong.error(), "CHAT_MESSAGE_TOO_LARGE");
    EXPECT_EQ(sized(4096).status, 201);

    // Bob has not added Ann: two messages wait for him, no more.
    EXPECT_EQ(send(ann, toBob, "one").status, 201);
    EXPECT_EQ(send(ann, toBob, "two").status, 201);
    const Reply full = send(ann, toBob, "three");
    EXPECT_EQ(full.status, 403);
    EXPECT_EQ(full.error(), "CONTACT_PENDING_FULL");

    // Four messages a minute per sender, the refused one included: the fifth waits ...
    const Reply fast = send(ann, toCat, "fast");
    EXPECT_EQ(fast.status, 429);
    EXPECT_EQ(fast.error(), "RATE_LIMITED");
    // Retry-After tells the wait of this limit (one message each 15 s), not the sign-in limit's.
    EXPECT_GE(fast.retryAfter.toInt(), 1);
    EXPECT_LE(fast.retryAfter.toInt(), 15);
    // ... while another sender is not held up by Ann's pace.
    EXPECT_EQ(send(cat, toCat, "from cat").status, 201);

    // Once Bob adds Ann back, their thread takes messages again, at Ann's pace.
    contactWith(bob, "ann@example.org", "Ann");
    _clock.advance(20LL * 1'000'000);
    EXPECT_EQ(send(ann, toBob, "three").status, 201);
    EXPECT_EQ(send(ann, toBob, "four").status, 429);
}

TEST_P(ChatApiTest, ListingGivesTheNewestMessagesOldestFirst) {
    ServerConfig config = baseConfig();
    config.chatPageSize = 3;
    start(config);
    const Account ann = connect("ann@example.org");
    const Account bob = connect("bob@example.org");
    const std::string contactId = contactWith(ann, "bob@example.org", "Bob")["id"];
    contactWith(bob, "ann@example.org", "Ann");
    for (const char* payload : {"m1", "m2", "m3", "m4", "m5"}) {
        ASSERT_EQ(send(ann, contactId, payload).status, 201);
        _clock.advance(1000);
    }
    const Reply listed = http().get(
        QStringLiteral("/chat/messages?contactId=%1").arg(QString::fromStdString(contactId)),
        bob.token);
    ASSERT_EQ(listed.status, 200);
    std::vector<std::string> payloads;
    for (const json& message : listed.json["messages"]) {
        payloads.push_back(message["encryptedPayload"]);
    }
    EXPECT_EQ(payloads, (std::vector<std::string>{"m3", "m4", "m5"}));
}

TEST_P(ChatApiTest, ANewMessageNotifiesTheRecipientsOpenSockets) {
    const quint16 port = start();
    const Account ann = connect("ann@example.org");
    const Account bobDesk = connect("bob@example.org", "sync-pass-1", "Desk");
    const Account bobPhone = connect("bob@example.org", "sync-pass-1", "Phone");
    const std::string contactId = contactWith(ann, "bob@example.org", "Bob")["id"];
    ChatSocket annSocket;
    ChatSocket deskSocket;
    ChatSocket phoneSocket;
    ASSERT_TRUE(annSocket.open(port, ann.token));
    ASSERT_TRUE(deskSocket.open(port, bobDesk.token));
    ASSERT_TRUE(phoneSocket.open(port, bobPhone.token));

    ASSERT_EQ(send(ann, contactId, "hello").status, 201);
    ASSERT_TRUE(deskSocket.waitForMessages(1));
    ASSERT_TRUE(phoneSocket.waitForMessages(1));
    EXPECT_EQ(deskSocket.messages(), QStringList{R"({"type":"chat_message"})"});

    ASSERT_EQ(send(bobDesk, contactId, "hi back").status, 201);
    ASSERT_TRUE(annSocket.waitForMessages(1));
    // The sender's own sockets were not told about its message.
    EXPECT_EQ(deskSocket.messages().size(), 1);
    EXPECT_EQ(phoneSocket.messages().size(), 1);
    EXPECT_TRUE(deskSocket.isOpen());
}

TEST_P(ChatApiTest, InstancesSharingADatabaseNotifyEachOthersSockets) {
    if (backendUnderTest() != Backend::postgres) {
        GTEST_SKIP() << "several instances share a database only on PostgreSQL";
    }
    start();
    const quint16 second = start();
    const Account ann = connect("ann@example.org", "sync-pass-1", "PC", 0);
    const Account bob = connect("bob@example.org", "sync-pass-1", "PC", 1);
    const Account bobOther = connect("bob@example.org", "sync-pass-1", "Other", 0);
    const std::string contactId = contactWith(ann, "bob@example.org", "Bob")["id"];
    ChatSocket bobSocket;
    ASSERT_TRUE(bobSocket.open(second, bob.token));

    ASSERT_EQ(send(ann, contactId, "across", 0).status, 201);
    ASSERT_TRUE(bobSocket.waitForMessages(1));
    EXPECT_EQ(bobSocket.messages().first(), R"({"type":"chat_message"})");

    // A revoke through the first instance closes the socket held by the second.
    ASSERT_EQ(http(0)
                  .post("/devices/revoke-others", {{"authPassword", "sync-pass-1"}}, bobOther.token)
                  .status,
              200);
    EXPECT_TRUE(bobSocket.waitForClose());
    EXPECT_EQ(http(1).get("/devices", bob.token).status, 401);
}

TEST_P(ChatApiTest, CarriesOnWhenTheDatabaseDropsItsConnections) {
    if (backendUnderTest() != Backend::postgres) {
        GTEST_SKIP() << "a lost server connection happens only on PostgreSQL";
    }
    const quint16 port = start();
    const Account ann = connect("ann@example.org");
    const Account bob = connect("bob@example.org");
    const std::string contactId = contactWith(ann, "bob@example.org", "Bob")["id"];
    ChatSocket bobSocket;
    ASSERT_TRUE(bobSocket.open(port, bob.token));

    // As when PostgreSQL restarts: every connection of the service is cut.
    const QVariantList cut = _database->values(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
        "WHERE datname = current_database() AND pid <> pg_backend_pid()");
    ASSERT_GE(cut.size(), 2);

    EXPECT_EQ(http().get("/devices", ann.token).status, 200);
    ASSERT_EQ(send(ann, contactId, "after the cut").status, 201);
    ASSERT_TRUE(bobSocket.waitForMessages(1));
    EXPECT_TRUE(bobSocket.isOpen());
}

// Older pages by a cursor: the id of the oldest message of the page before. Pages are ordered
// by time and then id, so that messages of one instant are neither skipped nor listed twice
// across a page's edge.
TEST_P(ChatApiTest, OlderPagesAreListedBeforeAMessageOfTheContact) {
    ServerConfig config = baseConfig();
    config.chatPageSize = 3;
    start(config);
    const Account ann = connect("ann@example.org");
    const Account bob = connect("bob@example.org");
    const Account cat = connect("cat@example.org");
    const std::string contactId = contactWith(ann, "bob@example.org", "Bob")["id"];
    contactWith(bob, "ann@example.org", "Ann");
    const std::string otherContact = contactWith(ann, "cat@example.org", "Cat")["id"];
    contactWith(cat, "ann@example.org", "Ann");
    // Seven messages, two at each instant but the last: (instant, id, payload), in page order.
    std::vector<std::tuple<int, std::string, std::string>> order;
    for (int i = 1; i <= 7; ++i) {
        const std::string payload = "m" + std::to_string(i);
        const Reply sent = send(ann, contactId, payload);
        ASSERT_EQ(sent.status, 201);
        order.emplace_back(i / 2, sent.json["message"]["id"], payload);
        if (i % 2 == 1) {
            _clock.advance(1000);
        }
    }
    std::sort(order.begin(), order.end());
    const Reply elsewhere = send(ann, otherContact, "to cat");
    const QString path =
        QStringLiteral("/chat/messages?contactId=%1").arg(QString::fromStdString(contactId));
    using Page = std::vector<std::string>;
    // The payloads of a page and the id of its oldest message.
    const auto page = [&](const std::optional<std::string>& before) {
        QString query = path;
        if (before) {
            query += "&before=" + QUrl::toPercentEncoding(QString::fromStdString(*before));
        }
        const Reply listed = http().get(query, bob.token);
        EXPECT_EQ(listed.status, 200) << query.toStdString();
        std::pair<Page, std::string> result;
        for (const json& message : listed.json["messages"]) {
            result.first.push_back(message["encryptedPayload"]);
            if (result.second.empty()) {
                result.second = message["id"];
            }
        }
        return result;
    };
    const auto payloads = [&](std::size_t from, std::size_t to) {
        Page result;
        for (std::size_t i = from; i < to; ++i) {
            result.push_back(std::get<2>(order[i]));
        }
        return result;
    };
    const auto newest = page(std::nullopt);
    EXPECT_EQ(newest.first, payloads(4, 7));
    const auto second = page(newest.second);
    EXPECT_EQ(second.first, payloads(1, 4));
    const auto third = page(second.second);
    EXPECT_EQ(third.first, payloads(0, 1));
    EXPECT_EQ(page(third.second).first, Page{});
    // An id that is not one of this contact's messages gives no page.
    EXPECT_EQ(page(std::string("no-such-message")).first, Page{});
    EXPECT_EQ(page(std::string(elsewhere.json["message"]["id"])).first, Page{});
    EXPECT_EQ(page(std::string("")).first, Page{});
    // The answer without a cursor is as it always was: the messages and nothing else.
    const Reply plain = http().get(path, bob.token);
    EXPECT_TRUE(plain.raw.startsWith(R"({"messages":[{"id":)"));
    EXPECT_EQ(plain.json.size(), 1u);
}

// The service keeps a quota of each account's chat bytes and forgets messages after the
// retention time: they are no longer listed nor counted, and make room again.
TEST_P(ChatApiTest, AnAccountsChatBytesHaveAQuotaAndMessagesARetentionTime) {
    ServerConfig config = baseConfig();
    config.chatQuotaBytes = 10;
    config.chatRetentionMicros = 60LL * 1'000'000;
    start(config);
    const Account ann = connect("ann@example.org");
    const Account bob = connect("bob@example.org");
    const std::string contactId = contactWith(ann, "bob@example.org", "Bob")["id"];
    contactWith(bob, "ann@example.org", "Ann");
    const QString path =
        QStringLiteral("/chat/messages?contactId=%1").arg(QString::fromStdString(contactId));

    EXPECT_EQ(send(ann, contactId, "12345").status, 201);
    EXPECT_EQ(send(ann, contactId, "6789").status, 201);
    const Reply over = send(ann, contactId, "ab");
    EXPECT_EQ(over.status, 403);
    EXPECT_EQ(over.error(), "CHAT_QUOTA_EXCEEDED");
    // The quota is the sender's: Bob still writes.
    EXPECT_EQ(send(bob, contactId, "from bob").status, 201);
    EXPECT_EQ(send(ann, contactId, "a").status, 201);

    // Past the retention time the old messages are gone and their bytes free.
    _clock.advance(61LL * 1'000'000);
    EXPECT_EQ(http().get(path, bob.token).json["messages"].size(), 0u);
    EXPECT_EQ(send(ann, contactId, "0123456789").status, 201);
    const Reply listed = http().get(path, bob.token);
    ASSERT_EQ(listed.json["messages"].size(), 1u);
    EXPECT_EQ(listed.json["messages"][0]["encryptedPayload"], "0123456789");
    EXPECT_EQ(_database->values("SELECT COUNT(*) FROM chat_messages").value(0).toInt(), 1);
}

NIMBRAL_FOR_EACH_BACKEND(ChatApiTest);

}  // namespace
}  // namespace nimbral::server::test
