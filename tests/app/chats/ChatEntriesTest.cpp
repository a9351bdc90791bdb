// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Reading threads and messages back from the vault's entries.
#include "ChatTestSupport.h"
#include "app/chats/ChatEntries.h"
#include "app/chats/ChatThread.h"

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

Timestamp at(const char* text) {
    return Timestamp::parse(std::string_view(text));
}

TEST(ChatEntriesTest, MessagesReadEveryStoredForm) {
    const Timestamp updated = at("2025-03-06T10:00:00");
    struct Case {
        const char* name;
        QString value;
        std::optional<StoredChatMessage> message;
    };
    const std::vector<Case> cases{
        {"a whole message",
         R"({"sender":"peer","text":"hi","sentAt":"2025-03-05T09:00:00Z","serverMessageId":"s1",)"
         R"("clientMessageId":"c1"})",
         StoredChatMessage{.sender = "peer",
                           .text = "hi",
                           .sentAt = at("2025-03-05T09:00:00Z"),
                           .serverMessageId = "s1",
                           .clientMessageId = "c1"}},
        {"only a text: from me, at the thread's time", R"({"text":" hi "})",
         StoredChatMessage{.sender = "me", .text = " hi ", .sentAt = updated}},
        {"a time that is not a date", R"({"text":"hi","sentAt":"soon"})",
         StoredChatMessage{.sender = "me", .text = "hi", .sentAt = updated}},
        {"not JSON", "просто текст",
         StoredChatMessage{.sender = "me", .text = "просто текст", .sentAt = updated}},
        {"an array", "[1]", StoredChatMessage{.sender = "me", .text = "[1]", .sentAt = updated}},
        {"a text of another type", R"({"text":5})",
         StoredChatMessage{.sender = "me", .text = R"({"text":5})", .sentAt = updated}},
        {"a sender of another type", R"({"text":"hi","sender":1})",
         StoredChatMessage{
             .sender = "me", .text = R"({"text":"hi","sender":1})", .sentAt = updated}},
        {"an id of another type", R"({"text":"hi","serverMessageId":{}})",
         StoredChatMessage{
             .sender = "me", .text = R"({"text":"hi","serverMessageId":{}})", .sentAt = updated}},
        {"a blank text", R"({"text":"  ","sender":1})", std::nullopt},
        {"no text", R"({"sender":"peer"})", std::nullopt},
        {"a blank value", "  ", std::nullopt},
        {"an empty value", "", std::nullopt},
    };
    for (const Case& c : cases) {
        const VaultEntry thread = chatThread("chat-1", "B", "b@example.com", "c1", updated,
                                             {chatMessageField("m", c.value)});
        const QList<StoredChatMessage> messages = _chatMessagesFromEntry(thread);
        if (c.message) {
            ASSERT_EQ(messages.size(), 1) << c.name;
            EXPECT_EQ(messages[0], *c.message) << c.name;
        } else {
            EXPECT_TRUE(messages.isEmpty()) << c.name;
        }
    }
}

TEST(ChatEntriesTest, MessagesAreSortedByTimeAndOtherFieldsIgnored) {
    const VaultEntry thread =
        chatThread("chat-1", "B", "b@example.com", "c1", at("2025-03-06T10:00:00"),
                   {chatMessageField("3", R"({"text":"third","sentAt":"2025-03-06T11:00:00"})"),
                    chatMessageField("1", R"({"text":"first","sentAt":"2025-03-05T09:00:00"})"),
                    {.id = "x", .label = "note", .value = R"({"text":"not a message"})"},
                    chatMessageField("2", "raw, at the thread's time"),
                    // 09:30 UTC is 10:30 here: after the thread's 10:00 local time.
                    chatMessageField("4", R"({"text":"fourth","sentAt":"2025-03-06T09:30:00Z"})")});
    QStringList texts;
    for (const StoredChatMessage& message : _chatMessagesFromEntry(thread)) {
        texts.append(message.text);
    }
    EXPECT_EQ(texts, QStringList({"first", "raw, at the thread's time", "fourth", "third"}));
}

TEST(ChatEntriesTest, ContactInitialIsOneWholeCharacter) {
    struct Case {
        const char* name;
        QString contactName;
        QString title;
        QString initial;
    };
    const std::vector<Case> cases{
        {"Cyrillic", "анна", "", "А"},
        {"leading spaces", "  bob", "", "B"},
        {"emoji", "😀 smile", "", "😀"},
        {"letter outside the basic plane", "𐐨 deseret", "", "𐐀"},
        {"blank name: the title", "  ", "zed", "Z"},
        {"no name at all", "", " ", "?"},
    };
    for (const Case& c : cases) {
        VaultEntry thread =
            chatThread("chat-1", c.contactName, "", std::nullopt, at("2025-03-06T10:00:00"));
        thread.title = c.title;
        EXPECT_EQ(_contactInitial(thread), c.initial) << c.name;
    }
}

TEST(ChatEntriesTest, ContactFieldsFallBack) {
    VaultEntry thread = chatThread("chat-1", " ", "  ", std::nullopt, at("2025-03-06T10:00:00"));
    thread.title = "Титул";
    EXPECT_EQ(_chatContactName(thread), "Титул");
    EXPECT_EQ(_chatContactEmail(thread), "email не указан");
    EXPECT_EQ(_chatServerContactId(thread), std::nullopt);

    // Only the first field of a label counts, trimmed.
    thread.customFields.append(
        {.id = "a", .label = "chatServerContactId", .value = " c-1 ", .secret = false});
    thread.customFields.append(
        {.id = "b", .label = "chatServerContactId", .value = "c-2", .secret = false});
    thread.customFields.prepend(
        {.id = "c", .label = "chatContactEmail", .value = " b@example.com ", .secret = false});
    EXPECT_EQ(_chatServerContactId(thread), "c-1");
    EXPECT_EQ(_chatContactEmail(thread), "b@example.com");

    VaultEntry blankFirst = thread;
    blankFirst.customFields.prepend(
        {.id = "d", .label = "chatServerContactId", .value = "  ", .secret = false});
    EXPECT_EQ(_chatServerContactId(blankFirst), std::nullopt);
}

TEST(ChatEntriesTest, ThreadsAreTheChatsSpaceWithoutTheIdentityNewestFirst) {
    const QList<VaultEntry> entries{
        chatThread("chat-old", "A", "", std::nullopt, at("2025-03-01T10:00:00")),
        VaultEntry{.id = "system-chat-identity",
                   .space = "chats",
                   .title = "Chat identity",
                   .updatedAt = at("2025-03-09T10:00:00")},
        VaultEntry{.id = "note", .space = "notes", .updatedAt = at("2025-03-08T10:00:00")},
        chatThread("chat-new", "B", "", "c1", at("2025-03-05T10:00:00")),
        chatThread("chat-mid", "C", "", std::nullopt, at("2025-03-03T10:00:00")),
    };
    QStringList ids;
    for (const VaultEntry& thread : _chatThreads(entries)) {
        ids.append(thread.id);
    }
    EXPECT_EQ(ids, QStringList({"chat-new", "chat-mid", "chat-old"}));
}

// The codec keeps an entry as it was, whatever other clients put in it, and reads its values
// from it.
TEST(ChatEntriesTest, ThreadCodecGivesTheEntryBackAsItWas) {
    const Timestamp updated = at("2025-03-06T10:00:00");
    using chatlabels::contactPublicKey, chatlabels::contactVerifiedKey;
    struct Case {
        const char* name;
        VaultEntry entry;
        QStringList texts;
    };
    VaultEntry withExtras =
        chatThread("chat-1", "B", "b@example.com", "c1", updated,
                   {{.id = "x1", .label = "otherClientField", .value = "kept", .secret = true},
                    chatMessageField("m1", R"({"text":"hi","sentAt":"2025-03-05T09:00:00Z",)"
                                           R"("futureMember":[1,{"a":null}],"sender":"peer"})"),
                    {.id = "x2", .label = "note", .value = R"({"text":"not a message"})"},
                    chatMessageField("m2", "raw text"),
                    chatMessageField("m3", R"({"text":"  "})")});
    withExtras.website = "https://example.com";
    withExtras.notes = "notes of another client";
    const std::vector<Case> cases{
        {"no fields", VaultEntry{.id = "chat-0", .space = "chats", .updatedAt = updated}, {}},
        {"a contact without messages",
         chatThread("chat-1", "B", "b@example.com", "c1", updated),
         {}},
        {"other clients' fields and members, a raw and a blank message",
         withExtras,
         {"hi", "raw text"}},
        {"a pinned and verified key before the messages",
         withChatContactField(
             withChatContactField(chatThread("chat-1", "B", "", "c1", updated,
                                             {chatMessageField("m1", R"({"text":"a"})")}),
                                  contactPublicKey, "-key", QString("K")),
             contactVerifiedKey, "-verified", QString("K")),
         {"a"}},
    };
    for (const Case& c : cases) {
        const ChatThread thread = ChatThread::fromEntry(c.entry);
        EXPECT_EQ(thread.toEntry(), c.entry) << c.name;
        EXPECT_EQ(ChatThread::fromEntry(thread.toEntry()), thread) << c.name;
        QStringList texts;
        for (const StoredChatMessage& message : thread.messages()) {
            texts.append(message.text);
        }
        EXPECT_EQ(texts, c.texts) << c.name;
        EXPECT_EQ(thread.messages(), _chatMessagesFromEntry(c.entry)) << c.name;
        EXPECT_EQ(thread.contactName(), _chatContactName(c.entry)) << c.name;
        EXPECT_EQ(thread.pinnedKey(), _chatPinnedKey(c.entry)) << c.name;
        EXPECT_EQ(thread.keyVerified(), _chatKeyVerified(c.entry)) << c.name;
    }
}

TEST(ChatEntriesTest, TimesShowInTheLocalZone) {
    struct Case {
        const char* instant;
        QString shown;
    };
    const std::vector<Case> cases{
        {"2025-01-15T23:30:00Z", "00:30"},
        {"2025-07-15T23:30:00Z", "01:30"},
        {"2025-03-05T09:05:59", "09:05"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_formatChatTime(at(c.instant)), c.shown) << c.instant;
    }
}

}  // namespace
}  // namespace nimbral::test
