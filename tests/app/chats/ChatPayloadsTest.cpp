// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Chat payloads: every form other clients send, the envelope and plain payload written here,
// message fields and the de-duplication of fetched messages.
#include "ChatTestSupport.h"
#include "app/chats/ChatEntries.h"
#include "app/chats/ChatSafetyNumber.h"
#include "app/chats/ChatState.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/crypto/SodiumVaultCrypto.h"
#include "core/json/Base64Codec.h"
#include "core/json/BulkJsonParser.h"
#include "core/sync/SyncServerAddress.h"
#include "support/sync/AwaitTask.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QRegularExpression>

#include <stdexcept>

namespace nimbral::test {
namespace {

Timestamp at(const char* text) {
    return Timestamp::parse(std::string_view(text));
}

QString base64Of(const QByteArray& bytes) {
    return QString::fromStdString(base64::encode(bytes));
}

// Opens the fake boxes of these tables: "box:" + private key + ":" + plain text.
ChatPayloadOpener fakeOpener() {
    return [](QString sealed, QString privateKey) -> QCoro::Task<QString> {
        const QString prefix = "box:" + privateKey + ":";
        if (!sealed.startsWith(prefix)) {
            throw std::runtime_error("the box does not open");
        }
        co_return sealed.mid(prefix.size());
    };
}

QString fakeEnvelope(const QString& privateKey, const QString& plain) {
    return chatEnvelope("box:" + privateKey + ":" + plain);
}

const ChatIdentity identity{.publicKey = "pub", .privateKey = "own"};

std::optional<DecodedChatPayload> decoded(const QString& text,
                                          std::optional<Timestamp> sentAt = std::nullopt) {
    return DecodedChatPayload{.text = text, .sentAt = sentAt};
}

TEST(ChatPayloadsTest, EnvelopeIsReadOnlyInItsOneForm) {
    struct Case {
        const char* name;
        QString text;
        std::optional<QString> ciphertext;
    };
    const std::vector<Case> cases{
        {"envelope", R"({"version":2,"alg":"x25519-sealed-box","ciphertext":"QUJD"})", "QUJD"},
        {"ciphertext trimmed", R"({"version":2,"alg":"x25519-sealed-box","ciphertext":" QUJD\n"})",
         "QUJD"},
        {"members in another order",
         R"({"ciphertext":"QUJD","alg":"x25519-sealed-box","version":2})", "QUJD"},
        {"version 2.0 is 2", R"({"version":2.0,"alg":"x25519-sealed-box","ciphertext":"QUJD"})",
         "QUJD"},
        {"version 1", R"({"version":1,"alg":"x25519-sealed-box","ciphertext":"QUJD"})", {}},
        {"version as text", R"({"version":"2","alg":"x25519-sealed-box","ciphertext":"QUJD"})", {}},
        {"version true", R"({"version":true,"alg":"x25519-sealed-box","ciphertext":"QUJD"})", {}},
        {"no version", R"({"alg":"x25519-sealed-box","ciphertext":"QUJD"})", {}},
        {"other algorithm", R"({"version":2,"alg":"aes","ciphertext":"QUJD"})", {}},
        {"blank ciphertext", R"({"version":2,"alg":"x25519-sealed-box","ciphertext":"  "})", {}},
        {"ciphertext a number", R"({"version":2,"alg":"x25519-sealed-box","ciphertext":5})", {}},
        {"no ciphertext", R"({"version":2,"alg":"x25519-sealed-box"})", {}},
        {"an array", R"([2,"x25519-sealed-box","QUJD"])", {}},
        {"not JSON", "hello", {}},
        {"empty", "", {}},
        {"JSON with trailing text",
         R"({"version":2,"alg":"x25519-sealed-box","ciphertext":"QUJD"} x)",
         {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_decodeEncryptedChatEnvelope(c.text), c.ciphertext) << c.name;
    }
}

TEST(ChatPayloadsTest, PlainPayloadGivesItsTextOrTheWholeInput) {
    struct Case {
        const char* name;
        QString text;
        std::optional<DecodedChatPayload> result;
    };
    const std::vector<Case> cases{
        {"payload", R"({"version":1,"text":"Привет 👋","sentAt":"2025-03-15T18:00:01.000"})",
         decoded("Привет 👋", at("2025-03-15T18:00:01.000"))},
        {"text kept untrimmed", R"({"text":"  hi  "})", decoded("  hi  ")},
        {"UTC time", R"({"text":"hi","sentAt":"2025-03-15T17:00:01Z"})",
         decoded("hi", at("2025-03-15T17:00:01Z"))},
        {"time not a date", R"({"text":"hi","sentAt":"yesterday"})", decoded("hi")},
        {"version not checked", R"({"version":7,"text":"hi"})", decoded("hi")},
        {"blank text", R"({"text":"   ","sentAt":"2025-03-15T17:00:01Z"})", std::nullopt},
        {"no text", R"({"version":1})", std::nullopt},
        {"text a number", R"({"text":5})", decoded(R"({"text":5})")},
        {"text null", R"( {"text":null} )", decoded(R"({"text":null})")},
        {"time a number", R"({"text":"hi","sentAt":5})", decoded(R"({"text":"hi","sentAt":5})")},
        {"blank text, time a number", R"({"text":"","sentAt":5})",
         decoded(R"({"text":"","sentAt":5})")},
        {"an array", "[1,2]", decoded("[1,2]")},
        {"a JSON string", R"("quoted")", decoded(R"("quoted")")},
        {"bare text", "  bare text\n", decoded("bare text")},
        {"blank", " \t ", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_decodePlainChatPayload(c.text), c.result) << c.name;
    }
}

TEST(ChatPayloadsTest, LegacyPayloadIsPlainJsonItsBase64OrBareText) {
    struct Case {
        const char* name;
        QString text;
        std::optional<DecodedChatPayload> result;
    };
    const std::vector<Case> cases{
        {"plain JSON", R"({"text":"hi"})", decoded("hi")},
        {"Base64 of plain JSON", base64Of(R"({"text":"hi","sentAt":"2025-03-15T18:00:01.000"})"),
         decoded("hi", at("2025-03-15T18:00:01.000"))},
        {"Base64 of bare text", base64Of("  привет  "), decoded("привет")},
        {"Base64 of bytes that are not UTF-8", "test", decoded("test")},
        {"Base64 of nothing", "", std::nullopt},
        {"bare text", " just words ", decoded("just words")},
        {"Base64 with surrounding space is bare text", " " + base64Of(R"({"text":"hi"})"),
         decoded(base64Of(R"({"text":"hi"})"))},
        {"envelope of version 1", R"({"version":1,"alg":"x25519-sealed-box","ciphertext":"QUJD"})",
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_decodeLegacyChatPayload(c.text), c.result) << c.name;
    }
}

TEST(ChatPayloadsTest, RemotePayloadOpensEnvelopesAndReadsEveryOtherForm) {
    struct Case {
        const char* name;
        QString payload;
        std::optional<ChatIdentity> identity;
        std::optional<DecodedChatPayload> result;
    };
    const std::vector<Case> cases{
        {"envelope of a payload",
         fakeEnvelope("own", R"({"version":1,"text":"hi","sentAt":"2025-03-15T18:00:01.000"})"),
         identity, decoded("hi", at("2025-03-15T18:00:01.000"))},
        {"envelope of bare text", fakeEnvelope("own", "  hello "), identity, decoded("hello")},
        {"envelope of a blank text", fakeEnvelope("own", R"({"text":" "})"), identity,
         std::nullopt},
        {"envelope without an identity", fakeEnvelope("own", R"({"text":"hi"})"), std::nullopt,
         std::nullopt},
        {"plain JSON", R"({"text":"hi"})", identity, decoded("hi")},
        {"plain JSON without an identity", R"({"text":"hi"})", std::nullopt, decoded("hi")},
        {"Base64 of plain JSON", base64Of(R"({"text":"hi"})"), identity, decoded("hi")},
        {"bare text", "hi there", identity, decoded("hi there")},
        {"envelope of version 1 goes to the legacy reader",
         R"({"version":1,"alg":"x25519-sealed-box","ciphertext":"box:own:hi"})", identity,
         std::nullopt},
        {"no payload", "", identity, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(awaitTask(decodeRemoteChatPayload(c.payload, c.identity, fakeOpener())), c.result)
            << c.name;
    }
}

TEST(ChatPayloadsTest, RemotePayloadSealedToAnotherKeyFails) {
    EXPECT_THROW(awaitTask(decodeRemoteChatPayload(fakeEnvelope("someone-else", R"({"text":"x"})"),
                                                   identity, fakeOpener())),
                 std::runtime_error);
}

// The reference envelope, sealed by another client, opens to its plain payload with the real
// crypto.
TEST(ChatPayloadsTest, ReferenceEnvelopeDecodes) {
    const Json chat = BulkJsonParser::parse(readFixture("reference-chat.json"));
    const auto member = [&](const char* key) {
        return QString::fromStdString(chat.at(key).get<std::string>());
    };
    auto crypto = std::make_shared<SodiumVaultCrypto>(SodiumLibrary::load());
    const ChatPayloadOpener open = [crypto](QString sealed,
                                            QString privateKey) -> QCoro::Task<QString> {
        co_return crypto->decryptChatPayload(sealed, privateKey);
    };
    const ChatIdentity reference{.publicKey = member("publicKey"),
                                 .privateKey = member("privateKey")};
    EXPECT_EQ(awaitTask(decodeRemoteChatPayload(member("encryptedPayload"), reference, open)),
              decoded("Привет 👋", at("2025-03-15T18:00:01.000")));
    EXPECT_EQ(_decodePlainChatPayload(member("plainPayload")),
              decoded("Привет 👋", at("2025-03-15T18:00:01.000")));

    // Another key pair cannot open it.
    const ChatIdentity other = crypto->createChatIdentity();
    EXPECT_ANY_THROW(awaitTask(decodeRemoteChatPayload(member("encryptedPayload"), other, open)));

    // What this client seals to the reference key opens with it and reads back.
    const Timestamp sentAt = at("2025-03-15T18:00:01.250");
    const QString envelope = chatEnvelope(crypto->encryptChatPayload(
        chatPlainPayload(QStringLiteral("Ответ ✅"), sentAt), reference.publicKey));
    EXPECT_EQ(awaitTask(decodeRemoteChatPayload(envelope, reference, open)),
              decoded("Ответ ✅", sentAt));
}

TEST(ChatPayloadsTest, PayloadsAreWrittenInTheirMemberOrder) {
    EXPECT_EQ(chatPlainPayload("Привет \"мир\"", at("2025-03-15T18:00:01.000")),
              R"({"version":1,"text":"Привет \"мир\"","sentAt":"2025-03-15T18:00:01.000"})");
    EXPECT_EQ(chatEnvelope("QUJD+/=="),
              R"({"version":2,"alg":"x25519-sealed-box","ciphertext":"QUJD+/=="})");
}

TEST(ChatPayloadsTest, SentMessageFieldReadsBack) {
    const Timestamp sentAt = at("2025-03-05T09:00:00.000123");
    const VaultCustomField field = sentChatMessageField("chat-7", "Привет\n\"мир\"", sentAt);
    const QString id = "chat-7-" + QString::number(sentAt.microsecondsSinceEpoch());
    EXPECT_EQ(field.id, id);
    EXPECT_EQ(field.label, "chatMessage");
    EXPECT_FALSE(field.secret);
    EXPECT_EQ(field.value, R"({"sender":"me","text":"Привет\n\"мир\"","sentAt":)"
                           R"("2025-03-05T09:00:00.000123","clientMessageId":")" +
                               id + R"("})");

    const VaultEntry thread = chatThread("chat-7", "Анна", "anna@example.com", std::nullopt,
                                         at("2025-03-06T10:00:00"), {field});
    const QList<StoredChatMessage> messages = _chatMessagesFromEntry(thread);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], (StoredChatMessage{.sender = "me",
                                              .text = "Привет\n\"мир\"",
                                              .sentAt = sentAt,
                                              .serverMessageId = std::nullopt,
                                              .clientMessageId = id}));
}

TEST(ChatPayloadsTest, ReceivedMessageFieldsReadBack) {
    struct Case {
        const char* name;
        ReceivedChatMessage received;
        QString value;
        StoredChatMessage stored;
    };
    const Timestamp created = at("2025-03-05T08:00:00Z");
    const Timestamp sent = at("2025-03-05T09:30:00.000");
    const std::vector<Case> cases{
        {"from the contact, with its send time",
         {relayed("m1", "", "chat-9-1", "peer-user", created), {.text = "Hi", .sentAt = sent}},
         R"({"sender":"peer","text":"Hi","sentAt":"2025-03-05T09:30:00.000",)"
         R"("serverMessageId":"m1","clientMessageId":"chat-9-1"})",
         {.sender = "peer",
          .text = "Hi",
          .sentAt = sent,
          .serverMessageId = "m1",
          .clientMessageId = "chat-9-1"}},
        {"from another device of this user, at the service's time",
         {relayed("m2", "", "", "own-user", created), {.text = " Hey "}},
         R"({"sender":"me","text":" Hey ","sentAt":"2025-03-05T08:00:00.000Z",)"
         R"("serverMessageId":"m2","clientMessageId":""})",
         {.sender = "me",
          .text = " Hey ",
          .sentAt = created,
          .serverMessageId = "m2",
          .clientMessageId = ""}},
    };
    for (const Case& c : cases) {
        const VaultCustomField field = receivedChatMessageField("chat-1", c.received, "own-user");
        EXPECT_EQ(field.id, "chat-1-server-" + c.received.message.id) << c.name;
        EXPECT_EQ(field.label, "chatMessage") << c.name;
        EXPECT_FALSE(field.secret) << c.name;
        EXPECT_EQ(field.value, c.value) << c.name;
        const QList<StoredChatMessage> messages = _chatMessagesFromEntry(
            chatThread("chat-1", "B", "b@example.com", "c1", at("2025-03-06T10:00:00"), {field}));
        ASSERT_EQ(messages.size(), 1) << c.name;
        EXPECT_EQ(messages[0], c.stored) << c.name;
    }
}

TEST(ChatPayloadsTest, FetchedMessagesAreAppendedOnce) {
    const Timestamp updated = at("2025-03-06T10:00:00");
    // The thread holds a message sent here, one received, and a hand-made one whose client id
    // is empty (it must not swallow every listed message without a client id).
    const VaultEntry thread = chatThread(
        "chat-1", "B", "b@example.com", "c1", updated,
        {sentChatMessageField("chat-1", "mine", at("2025-03-05T09:00:00")),
         receivedChatMessageField(
             "chat-1", {relayed("s1", "", "", "peer", at("2025-03-05T08:00:00Z")), {.text = "a"}},
             "own"),
         chatMessageField("odd", R"({"text":"odd","clientMessageId":""})")});
    const QString mineId = sentChatMessageId("chat-1", at("2025-03-05T09:00:00"));
    const DecodedChatPayload payload{.text = "new"};

    struct Case {
        const char* name;
        QList<ChatMessage> fetched;
        QStringList appendedIds;
    };
    const std::vector<Case> cases{
        {"nothing", {}, {}},
        {"already stored by server id", {relayed("s1", "")}, {}},
        {"own message listed back", {relayed("s9", "", mineId)}, {}},
        {"listed twice in one answer", {relayed("s2", ""), relayed("s2", "")}, {"s2"}},
        {"a client id equal to a stored server id", {relayed("s3", "", "s1")}, {}},
        {"new ones keep the service's order",
         {relayed("s4", ""), relayed("s1", ""), relayed("s3", "", "x")},
         {"s4", "s3"}},
        {"no client id, beside a stored message with an empty one", {relayed("s5", "")}, {"s5"}},
    };
    for (const Case& c : cases) {
        QList<ReceivedChatMessage> received;
        for (const ChatMessage& message : c.fetched) {
            received.append({message, payload});
        }
        const auto [updatedThread, count] = appendReceivedChatMessages(thread, received, "own");
        EXPECT_EQ(count, c.appendedIds.size()) << c.name;
        QStringList appended;
        for (qsizetype i = thread.customFields.size(); i < updatedThread.customFields.size(); ++i) {
            appended.append(updatedThread.customFields[i].id.mid(QString("chat-1-server-").size()));
        }
        EXPECT_EQ(appended, c.appendedIds) << c.name;
        EXPECT_EQ(updatedThread.customFields.mid(0, thread.customFields.size()),
                  thread.customFields)
            << c.name;
    }
}

TEST(ChatPayloadsTest, SocketAddressCarriesTheTokenFormEncoded) {
    struct Case {
        const char* address;
        QString token;
        QByteArray url;
    };
    const std::vector<Case> cases{
        {"https://sync.example.com", "abc", "wss://sync.example.com/chat/ws?token=abc"},
        {"https://sync.example.com:8443/api",
         "a+b/c=", "wss://sync.example.com:8443/chat/ws?token=a%2Bb%2Fc%3D"},
        {"http://127.0.0.1:4000", "two words&more",
         "ws://127.0.0.1:4000/chat/ws?token=two+words%26more"},
        {"http://localhost:4000", "-._~ok", "ws://localhost:4000/chat/ws?token=-._~ok"},
    };
    for (const Case& c : cases) {
        const auto address = SyncServerAddress::parse(QString::fromLatin1(c.address));
        ASSERT_TRUE(address) << c.address;
        EXPECT_EQ(ChatState::socketUrl(*address, c.token).toEncoded(), c.url) << c.address;
    }
}

// The signature's members round-trip; a reader that knows only text and sentAt (as older
// clients) reads a signed payload as it reads an unsigned one; payloads without them carry none.
TEST(ChatPayloadsTest, SignatureMembersRoundTripAndOlderReadersIgnoreThem) {
    const Timestamp sentAt = Timestamp::parse(std::string_view("2025-03-05T12:00:00"));
    const ChatPayloadSignature signature{.senderKey = "public-a",
                                         .recipientKey = "public-b",
                                         .authenticator = "tag",
                                         .sentAtText = sentAt.toString()};
    const QString plain = chatPlainPayload("hi", sentAt);
    const QString signedPayload = chatPlainPayload("hi", sentAt, signature);
    EXPECT_TRUE(signedPayload.startsWith(plain.chopped(1) + ",\"senderKey\""));

    const std::optional<DecodedChatPayload> read = _decodePlainChatPayload(signedPayload);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->signature, signature);
    const std::optional<DecodedChatPayload> old = _decodePlainChatPayload(plain);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->signature, std::nullopt);
    EXPECT_EQ(read->text, old->text);
    EXPECT_EQ(read->sentAt, old->sentAt);

    struct Case {
        const char* name;
        QString payload;
        std::optional<ChatPayloadSignature> signature;
    };
    const std::vector<Case> cases{
        {"bare text", "hello", std::nullopt},
        {"the Part's payload", R"({"version":1,"text":"hi","sentAt":"x"})", std::nullopt},
        {"an authenticator alone", R"({"text":"hi","auth":"t"})",
         ChatPayloadSignature{.authenticator = "t"}},
        {"members of another type read as empty",
         R"({"text":"hi","sentAt":"s","senderKey":1,"recipientKey":null,"auth":[]})",
         ChatPayloadSignature{.sentAtText = "s"}},
    };
    for (const Case& c : cases) {
        const std::optional<DecodedChatPayload> decoded = _decodePlainChatPayload(c.payload);
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(decoded->signature, c.signature) << c.name;
    }
}

// Each part is length-prefixed: moving bytes from one part to the next changes what is covered.
TEST(ChatPayloadsTest, AuthenticatedBytesKeepThePartsApart) {
    EXPECT_NE(chatAuthenticatedBytes("ab", "c", "k", "r"),
              chatAuthenticatedBytes("a", "bc", "k", "r"));
    EXPECT_NE(chatAuthenticatedBytes("a", "b", "k", "r"),
              chatAuthenticatedBytes("a", "b", "r", "k"));
    QByteArray expected("qb.chat.message.v1");
    expected.append('\0');
    for (const QByteArray& part :
         {QByteArray("t"), QByteArray("s"), QByteArray("ks"), QByteArray("")}) {
        expected.append(QByteArray(3, '\0'));
        expected.append(static_cast<char>(part.size()));
        expected.append(part);
    }
    EXPECT_EQ(chatAuthenticatedBytes("t", "s", "ks", ""), expected);
}

// The derivation, done again here: SHA-512 of the context and the two keys' bytes sorted, then
// twelve groups of 5 bytes, each modulo 100000.
QString expectedSafetyNumber(QByteArray a, QByteArray b) {
    if (b < a) {
        std::swap(a, b);
    }
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray("qb.chat.safety-number.v1") + a + b, QCryptographicHash::Sha512);
    QStringList groups;
    for (int g = 0; g < 12; ++g) {
        quint64 value = 0;
        for (int i = 0; i < 5; ++i) {
            value = value * 256 + static_cast<quint8>(digest[g * 5 + i]);
        }
        groups.append(QString::number(value % 100000).rightJustified(5, '0'));
    }
    return groups.join(' ');
}

TEST(ChatPayloadsTest, SafetyNumberIsSixtyDigitsOfBothKeysEitherWayRound) {
    const QByteArray a(32, '\x01');
    const QByteArray b(32, '\x7f');
    const QString keyA = QString::fromLatin1(a.toBase64());
    const QString keyB = QString::fromLatin1(b.toBase64());
    const QString number = chatSafetyNumber(keyA, keyB);
    EXPECT_EQ(number, expectedSafetyNumber(a, b));
    EXPECT_EQ(chatSafetyNumber(keyB, keyA), number);
    EXPECT_EQ(number.size(), 60 + 11);
    EXPECT_TRUE(QRegularExpression("^(\\d{5} ){11}\\d{5}$").match(number).hasMatch());
    // Another key on either side gives another number.
    const QString keyC = QString::fromLatin1(QByteArray(32, '\x02').toBase64());
    EXPECT_NE(chatSafetyNumber(keyA, keyC), number);
    EXPECT_NE(chatSafetyNumber(keyC, keyB), number);
    // A text that is not Base64 counts as its bytes.
    EXPECT_EQ(chatSafetyNumber("public-a", "public-b"),
              expectedSafetyNumber("public-a", "public-b"));
}

}  // namespace
}  // namespace nimbral::test
