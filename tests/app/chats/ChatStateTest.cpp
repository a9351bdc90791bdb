// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The chat flows' rules and failure tables over a scripted service and core; the flows between
// two whole apps through a real service are in ChatEndToEndTest.
#include "ChatStateFixture.h"
#include "app/chats/ChatEntries.h"
#include "app/chats/ChatMessages.h"
#include "app/sync/ChatIdentityEntry.h"
#include "core/sync/SyncApiException.h"

#include <QTest>

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

// The chatmessages texts are zero-terminated UTF-16 literals, while the fixture's snacks() and
// allSnacks() give QStrings. Converting them here lets a test compare whole messages for equality,
// or append a count as in receivedCount followed by "2.".
QString msg(const char16_t* text) {
    return QString::fromUtf16(text);
}

// The exception is wrapped without being thrown, because the fakes keep one exception_ptr per
// operation name in their `failures` tables. The code text is read as Latin-1, so it must stay
// plain ASCII such as "BOOM" or "CHAT_QUOTA_EXCEEDED". The status matters where a test checks how
// a particular refusal is told to the user.
std::exception_ptr apiFailure(const char* error, int status) {
    return std::make_exception_ptr(SyncApiException(QString::fromLatin1(error), status));
}

Timestamp at(const char* text) {
    return Timestamp::parse(std::string_view(text));
}

// The fakes treat keys as plain words, and "public-own" is also written out in envelopeToMe(), in
// the defaults of Signed and in the expected signatures. Renaming the key here alone would leave
// those envelopes sealed to a key this user does not hold, so they would no longer open.
const ChatIdentity ownIdentity{.publicKey = "public-own", .privateKey = "private-own"};

// Seeds the identity so that a flow finds it in the vault and need not ask the core for a new one.
// The identity entry comes first and the given threads follow in their order. Tests about making
// the identity start from vaultWith({}) instead.
Vault vaultWithIdentity(const QList<VaultEntry>& more = {}) {
    QList<VaultEntry> entries{chatIdentityEntry(ownIdentity, at("2025-03-01T08:00:00"))};
    entries.append(more);
    return vaultWith(entries);
}

// An envelope as the fake core seals it to this user's key.
QString envelopeToMe(const QString& plain) {
    // The fake box is readable text: the word "sealed", the key it is sealed to, then the plain
    // payload. For `{"text":"hi"}` the content is `sealed:public-own:{"text":"hi"}`. Tests that
    // need a box this user cannot open write another key in the middle, such as "public-other".
    return chatEnvelope("sealed:public-own:" + plain);
}

// --- Contacts ----------------------------------------------------------------------------------

TEST_F(ChatStateTest, AddingAContactCreatesItsThreadWithOrWithoutTheService) {
    // Each case is a complete run of the app: openChats() builds it, one contact is added, and
    // TearDown() takes it apart again. The thread must exist in the vault in all five cases; they
    // differ in whether it is tied to a contact on the service and in what the user is told.
    struct Case {
        const char* name;
        bool services;
        bool account;
        // An operation of the service or core that fails.
        QString failing;
        // True where the service accepted the invitation. Then the thread carries a
        // chatServerContactId; otherwise it is local and has just the name and the e-mail.
        bool serverContact;
        QStringList shown;
    };
    const std::vector<Case> cases{
        {"invited", true, true, {}, true, {msg(chatmessages::contactInvited)}},
        {"no stored account: local, silently", true, false, {}, false, {}},
        {"no sync services: local, silently", false, false, {}, false, {}},
        {"service unreachable",
         true,
         true,
         "createChatContact",
         false,
         {msg(chatmessages::contactLocalOnly)}},
        {"identity cannot be made",
         true,
         true,
         "createChatIdentity",
         false,
         {msg(chatmessages::contactLocalOnly)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log and the fakes are members of the fixture and outlive the TearDown() at the end
        // of a case, so what one case recorded must be cleared before the next. The account needs
        // its own reset because openChats() sets it when asked to but does not take it away.
        log.clear();
        api.calls.clear();
        core.account.reset();
        openChats(vaultWith({}), c.account, c.services);
        if (!c.failing.isEmpty()) {
            // createChatContact is an operation of the service and createChatIdentity one of the
            // core, so the failure has to go into the table of the right fake. A plain
            // runtime_error is used rather than a SyncApiException: the fall back to a local
            // thread must not depend on the type of the failure.
            auto& failures = c.failing == "createChatContact" ? api.failures : core.failures;
            failures.insert(c.failing, std::make_exception_ptr(std::runtime_error("down")));
        }
        // Set after openChats() and right before the flow, because each reading moves the clock on
        // by a minute. The 42 microseconds show that the thread's id is built from the full
        // microsecond count: its digits must end in 000042, which a time cut to seconds or
        // milliseconds would not give.
        chatClock.set(at("2025-03-05T12:00:00.000042"));
        contactDialog.answers = {ChatContactDraft{.name = "Борис", .email = "boris@example.com"}};
        run(chats->_addChatContact());

        const QString id =
            "chat-" + QString::number(at("2025-03-05T12:00:00.000042").microsecondsSinceEpoch());
        const std::optional<VaultEntry> created = workspace->findEntry(id);
        ASSERT_TRUE(created);
        EXPECT_EQ(created->space, "chats");
        EXPECT_EQ(created->title, "Борис");
        // The list comparison below also checks the order of the fields and their ids, which are
        // the thread's id with a suffix. The contact's name and address are stored as non-secret
        // fields.
        QList<VaultCustomField> fields{
            {.id = id + "-name", .label = "chatContactName", .value = "Борис", .secret = false},
            {.id = id + "-email",
             .label = "chatContactEmail",
             .value = "boris@example.com",
             .secret = false},
        };
        if (c.serverContact) {
            fields.append({.id = id + "-server-contact",
                           .label = "chatServerContactId",
                           .value = "contact-1",
                           .secret = false});
            EXPECT_EQ(api.createdContacts.last(),
                      qMakePair(QString("Борис"), QString("boris@example.com")));
            // The user's key is published before the invitation.
            EXPECT_EQ(api.calls, QStringList({"updateChatPublicKey", "createChatContact"}));
        }
        EXPECT_EQ(created->customFields, fields);
        EXPECT_EQ(allSnacks(), c.shown);
        EXPECT_EQ(chats->_chatThreads().size(), 1);
        // The failure tables outlive the case too. Left filled, the refusal of createChatContact
        // would still be there in the following case, which is meant to fail at
        // createChatIdentity.
        core.failures.clear();
        api.failures.clear();
        // Called by hand so that the next case can open a fresh workspace. GoogleTest calls
        // TearDown() once more after the test body, so the fixture's TearDown() has to work when
        // `chats` and `sync` are already null.
        TearDown();
    }
}

TEST_F(ChatStateTest, AContactAddedAgainKeepsItsOneThread) {
    struct Case {
        const char* name;
        QString first;
        QString again;
        int threads;
    };
    const std::vector<Case> cases{
        {"the same e-mail", "bob@example.com", "bob@example.com", 1},
        {"in capitals", "bob@example.com", "BOB@example.com", 1},
        {"with blanks and mixed case", "bob@example.com", " Bob@Example.COM ", 1},
        {"stored in capitals with blanks", " BOB@EXAMPLE.com ", "bob@example.com", 1},
        {"another contact", "bob@example.com", "rob@example.com", 2},
    };
    // The table runs once with the service and once without, since recognising a known contact
    // must not rely on an answer from the service: a local thread has no contact id to compare,
    // just its e-mail.
    for (const bool withServices : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withServices ? ", invited" : ", local"));
            log.clear();
            api.calls.clear();
            api.createdContacts.clear();
            openChats(vaultWithIdentity(), withServices, withServices);
            // The fake dialog hands out one answer per opening, in this order. The second answer
            // has another name, so a flow that overwrote the first thread with the new draft would
            // be noticed.
            contactDialog.answers = {ChatContactDraft{.name = "Боб", .email = c.first},
                                     ChatContactDraft{.name = "Роберт", .email = c.again}};
            run(chats->_addChatContact());
            // A copy taken between the two additions. Comparing the whole entry with it later
            // covers its title and fields as well as its time, so adding a known contact again may
            // not even save the thread anew.
            const VaultEntry first = chats->_chatThreads().first();
            run(chats->_addChatContact());

            const QList<VaultEntry> threads = chats->_chatThreads();
            EXPECT_EQ(threads.size(), c.threads);
            // The size is tested again because EXPECT_EQ above does not stop the test. Without it,
            // a wrong number of threads would be followed by a call to first() on what may be an
            // empty list, or by a second failure that says nothing new.
            if (c.threads == 1 && threads.size() == 1) {
                // The first thread as it was: its name, its e-mail, its one invitation.
                EXPECT_EQ(threads.first(), first);
                EXPECT_EQ(api.createdContacts.size(), withServices ? 1 : 0);
            }
            TearDown();
        }
    }
}

// The counterpart of the test above: a thread found by its e-mail but without a contact id is not
// left alone. It is invited now, and the id goes into the existing entry, so the conversation and
// the local name survive.
TEST_F(ChatStateTest, AddingTheContactOfALocalThreadAgainInvitesItIntoThatThread) {
    openChats(vaultWithIdentity(
        {chatThread("chat-1", "Боб", "bob@example.com", std::nullopt, at("2025-03-02T10:00:00"),
                    {chatMessageField("chat-1-m1", "Привет")})}));
    contactDialog.answers = {
        ChatContactDraft{.name = "BOB@example.com", .email = "BOB@example.com"}};
    run(chats->_addChatContact());

    ASSERT_EQ(chats->_chatThreads().size(), 1);
    const VaultEntry kept = thread("chat-1");
    EXPECT_EQ(_chatServerContactId(kept), "contact-1");
    EXPECT_EQ(_chatContactName(kept), "Боб");
    // The contact's fields first, then the messages, as a thread is written.
    QStringList labels;
    // Just the labels are gathered, because the order is the point here: the new
    // chatServerContactId must land before the stored chatMessage. Appending it at the end of the
    // fields would put it after the message.
    for (const VaultCustomField& field : kept.customFields) {
        labels.append(field.label);
    }
    EXPECT_EQ(labels, QStringList({"chatContactName", "chatContactEmail", "chatServerContactId",
                                   "chatMessage"}));
    EXPECT_EQ(texts("chat-1"), QStringList({"Привет"}));
    EXPECT_EQ(allSnacks(), QStringList({msg(chatmessages::contactInvited)}));
}

// With no answers given, the fake dialog acts as one the user closed. The vault starts without an
// identity and must end with no entries at all, so the flow may not make or publish a key before
// the dialog has been answered.
TEST_F(ChatStateTest, ClosingTheContactDialogAddsNothing) {
    openChats(vaultWith({}));
    run(chats->_addChatContact());
    EXPECT_EQ(contactDialog.asked, 1);
    EXPECT_TRUE(workspace->vault().entries.isEmpty());
    EXPECT_TRUE(api.calls.isEmpty());
}

// Two calls in a row stand for a start asked for again while the first is still at work. The vault
// begins without an identity, so a second pass that did not notice the first would create another
// key pair, and a contact could then seal to a key that is no longer the stored one.
TEST_F(ChatStateTest, StartMakesAndPublishesTheIdentityOnce) {
    openChats(vaultWith({}));
    chats->start();
    chats->start();
    // start() returns no task to wait for, so the test polls for the last step instead. The key is
    // published after it is made, so once updateChatPublicKey is recorded the identity can be
    // looked up in the vault.
    ASSERT_TRUE(eventually([&] { return api.calls.contains("updateChatPublicKey"); }));
    const std::optional<ChatIdentity> identity =
        _chatIdentityFromEntries(workspace->vault().entries);
    ASSERT_TRUE(identity);
    EXPECT_EQ(*identity, core.chatIdentity);
    EXPECT_EQ(core.calls.count("createChatIdentity"), 1);
    EXPECT_EQ(api.calls.count("updateChatPublicKey"), 1);
    // The identity is an entry of the same vault as the threads. The list of threads must leave it
    // out, or the user would see it as a conversation.
    EXPECT_TRUE(chats->_chatThreads().isEmpty());
}

// The thread has a contact on the service, c1, and yet deleting it makes no call there: the
// deletion concerns this vault alone. It is also done when the call returns, so the test needs no
// waiting.
TEST_F(ChatStateTest, DeletingAThreadRemovesItLocally) {
    openChats(vaultWithIdentity(
        {chatThread("chat-1", "B", "b@example.com", "c1", at("2025-03-02T10:00:00"))}));
    chats->_deleteChatThread(thread("chat-1"));
    EXPECT_TRUE(chats->_chatThreads().isEmpty());
    EXPECT_TRUE(api.calls.isEmpty());
}

// --- Sending -----------------------------------------------------------------------------------

TEST_F(ChatStateTest, SendingStoresTheMessageFirstThenSendsItsEnvelope) {
    // The cases break the way to the service at successive points. What must not change is the
    // local copy: the message is stored before the first call, so a failure at any of these points
    // costs the sending but not the text.
    struct Case {
        const char* name;
        bool serverThread;
        bool account;
        bool peerKey;
        QString failing;
        QStringList apiCalls;
        QStringList shown;
    };
    // The order a complete send keeps: the own key is published so that the contact can check the
    // message, the contact's key is looked up, and the sealed envelope goes out. The fake records
    // a call even when it fails, so a case's list ends with the last service call reached. Sealing
    // happens in the core, between the last two, and so leaves the first two.
    const QStringList fullSend{"updateChatPublicKey", "findChatUser", "sendChatMessage"};
    const std::vector<Case> cases{
        {"sent", true, true, true, {}, fullSend, {}},
        {"local thread", false, true, true, {}, {}, {}},
        {"no stored account", true, false, true, {}, {}, {}},
        {"contact without a key",
         true,
         true,
         false,
         {},
         {"updateChatPublicKey", "findChatUser"},
         {msg(chatmessages::peerWithoutKey)}},
        {"lookup fails",
         true,
         true,
         true,
         "findChatUser",
         {"updateChatPublicKey", "findChatUser"},
         {msg(chatmessages::sendFailed)}},
        {"sealing fails",
         true,
         true,
         true,
         "encryptChatPayload",
         {"updateChatPublicKey", "findChatUser"},
         {msg(chatmessages::sendFailed)}},
        {"service refuses",
         true,
         true,
         true,
         "sendChatMessage",
         fullSend,
         {msg(chatmessages::sendFailed)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        api.calls.clear();
        api.chatMessages.clear();
        api.chatUsers.clear();
        core.account.reset();
        openChats(vaultWithIdentity(
                      {chatThread("chat-1", "B", "b@example.com",
                                  c.serverThread ? std::optional<QString>("c1") : std::nullopt,
                                  at("2025-03-02T10:00:00"))}),
                  c.account);
        // Registering the contact with a key is what lets the lookup succeed. Without it the
        // lookup is still made, but there is nothing to seal to, so the flow stops with
        // peerWithoutKey and not with the general sendFailed.
        if (c.peerKey) {
            api.chatUsers.insert("b@example.com", ChatUser{.publicKey = "public-b"});
        }
        if (!c.failing.isEmpty()) {
            // Sealing is done by the core while the other failing operations belong to the
            // service, so the table is chosen by name. Both get the same exception, and the user
            // sees the same sendFailed.
            auto& failures = c.failing == "encryptChatPayload" ? core.failures : api.failures;
            failures.insert(c.failing, apiFailure("BOOM", 500));
        }
        chatClock.set(at("2025-03-05T12:00:00"));
        run(chats->_sendChatMessage(thread("chat-1"), "  Привет, Борис!  "));

        // Stored, trimmed, whatever happened on the way to the service.
        const QList<StoredChatMessage> stored = _chatMessagesFromEntry(thread("chat-1"));
        ASSERT_EQ(stored.size(), 1);
        // The id is the thread's id and the microseconds of the sending time. The clock moves by a
        // minute per reading, so an id and a `sentAt` that both say 12:00:00 prove that the flow
        // reads the clock once and uses that value for both.
        const QString messageId =
            "chat-1-" + QString::number(at("2025-03-05T12:00:00").microsecondsSinceEpoch());
        // The stored copy has no serverMessageId, even in the case that was sent. What ties it to
        // the message on the service is clientMessageId, which travels with the envelope, as the
        // relayed message below shows.
        EXPECT_EQ(stored[0], (StoredChatMessage{.sender = "me",
                                                .text = "Привет, Борис!",
                                                .sentAt = at("2025-03-05T12:00:00"),
                                                .serverMessageId = std::nullopt,
                                                .clientMessageId = messageId}));
        EXPECT_EQ(api.calls, c.apiCalls);
        EXPECT_EQ(allSnacks(), c.shown);
        // Both conditions are needed: the case in which the service refuses makes the same three
        // calls, but leaves nothing relayed to look at.
        if (c.apiCalls == fullSend && c.failing.isEmpty()) {
            const QList<ChatMessage> relayed = api.chatMessages.value("c1");
            ASSERT_EQ(relayed.size(), 1);
            EXPECT_EQ(relayed[0].clientMessageId, messageId);
            // Authenticated from this user's key for the contact's, over text, time and both.
            const QString sentAt = at("2025-03-05T12:00:00").toString();
            const ChatPayloadSignature signature{
                .senderKey = "public-own",
                .recipientKey = "public-b",
                .authenticator = fakeAuthenticator(
                    chatAuthenticatedBytes("Привет, Борис!", sentAt, "public-own", "public-b"),
                    "public-own", "public-b"),
                .sentAtText = sentAt};
            // The fake seals without randomness, so the complete envelope can be compared. It is
            // sealed to "public-b", the contact's key, and this user could not open it; that is
            // why the readable text must be kept in the thread.
            EXPECT_EQ(relayed[0].encryptedPayload,
                      chatEnvelope("sealed:public-b:" + chatPlainPayload("Привет, Борис!",
                                                                         at("2025-03-05T12:00:00"),
                                                                         signature)));
        }
        api.failures.clear();
        core.failures.clear();
        TearDown();
    }
}

// A text whose plain payload would pass 64 KiB is neither stored nor sent; a message the
// service refuses by its size or the account's quota stays stored and says which.
TEST_F(ChatStateTest, OverlongMessagesAreRefusedByTheAppAndTheService) {
    struct Case {
        const char* name;
        QString text;
        // Null when the service accepts the message; the status is then not used. Where a code is
        // given, it picks the message shown to the user.
        const char* serviceCode;
        int serviceStatus;
        bool stored;
        QStringList apiCalls;
        QStringList shown;
    };
    const QStringList fullSend{"updateChatPublicKey", "findChatUser", "sendChatMessage"};
    // The limit counts bytes of UTF-8, not characters. 30 * 1024 letters ж take two bytes each,
    // 61,440 in all, and pass like 60 KiB of 'a'; 33 * 1024 of them are 67,584 bytes and are
    // refused, though they are fewer characters than the 'a's that pass. 64 * 1024 'a' fill the
    // 65,536 bytes alone, so the payload's other members push it over.
    const std::vector<Case> cases{
        {"60 KiB", QString(60 * 1024, 'a'), nullptr, 0, true, fullSend, {}},
        {"60 KiB of two-byte letters", QString(30 * 1024, u'ж'), nullptr, 0, true, fullSend, {}},
        {"64 KiB and the payload's members",
         QString(64 * 1024, 'a'),
         nullptr,
         0,
         false,
         {},
         {msg(chatmessages::messageTooLong)}},
        {"33 KiB of two-byte letters",
         QString(33 * 1024, u'ж'),
         nullptr,
         0,
         false,
         {},
         {msg(chatmessages::messageTooLong)}},
        {"a mebibyte",
         QString(1024 * 1024, 'a'),
         nullptr,
         0,
         false,
         {},
         {msg(chatmessages::messageTooLong)}},
        {"the service refuses its size",
         "hello",
         "CHAT_MESSAGE_TOO_LARGE",
         413,
         true,
         fullSend,
         {msg(chatmessages::serviceRefusedSize)}},
        {"the account's quota is full",
         "hello",
         "CHAT_QUOTA_EXCEEDED",
         403,
         true,
         fullSend,
         {msg(chatmessages::serviceQuotaFull)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        api.calls.clear();
        openChats(vaultWithIdentity(
            {chatThread("chat-1", "B", "b@example.com", "c1", at("2025-03-02T10:00:00"))}));
        api.chatUsers.insert("b@example.com", ChatUser{.publicKey = "public-b"});
        if (c.serviceCode != nullptr) {
            api.failures.insert("sendChatMessage", apiFailure(c.serviceCode, c.serviceStatus));
        }
        run(chats->_sendChatMessage(thread("chat-1"), c.text));
        // The two kinds of refusal differ here. The app's own check comes before storing and
        // before the first service call, so a text that is too long leaves no trace; a refusal by
        // the service comes after storing, and the message stays.
        EXPECT_EQ(texts("chat-1").size(), c.stored ? 1 : 0);
        EXPECT_EQ(api.calls, c.apiCalls);
        EXPECT_EQ(allSnacks(), c.shown);
        api.failures.clear();
        TearDown();
    }
}

// A received text longer than any app sends is not stored, and its box not opened again.
TEST_F(ChatStateTest, AReceivedMessageOverTheLimitIsNotStored) {
    openChats(vaultWithIdentity(
        {chatThread("chat-1", "B", "b@example.com", "c1", at("2025-03-02T10:00:00"))}));
    // Three messages take different ways: s1 is too long inside its box, s2 is too long and not
    // sealed, and s3 is short. The size of s1's text shows after opening, so the limit has to be
    // checked on the opened payload as well as on one that came readable.
    api.chatMessages.insert(
        "c1", {relayed("s1", envelopeToMe(R"({"text":")" + QString(70 * 1024, 'x') + R"("})")),
               relayed("s2", R"({"text":")" + QString(70 * 1024, 'y') + R"("})"),
               relayed("s3", envelopeToMe(R"({"text":"short"})"))});
    core.calls.clear();
    run(chats->_refreshChatMessages(thread("chat-1"), true));
    EXPECT_EQ(texts("chat-1"), QStringList({"short"}));
    run(chats->_refreshChatMessages(thread("chat-1"), true));
    // Two openings for both refreshes together: s1 and s3 in the first, none in the second. s3 is
    // skipped because the thread holds it, s1 because its refusal is remembered, and s2 has no
    // box. Without that memory s1 would be opened again and the count would be 3.
    EXPECT_EQ(core.calls.count("decryptChatPayload"), 2);
    EXPECT_EQ(texts("chat-1"), QStringList({"short"}));
}

// The text is empty once trimmed. The flow must leave before it touches the vault: saving the
// thread unchanged would still mark unsaved work, and publishing the key would be a needless call.
TEST_F(ChatStateTest, SendingBlankTextDoesNothing) {
    openChats(vaultWithIdentity(
        {chatThread("chat-1", "B", "b@example.com", "c1", at("2025-03-02T10:00:00"))}));
    const Vault before = workspace->vault();
    run(chats->_sendChatMessage(thread("chat-1"), " \n\t "));
    EXPECT_EQ(workspace->vault(), before);
    EXPECT_TRUE(api.calls.isEmpty());
    EXPECT_FALSE(workspace->saver()->hasUnsavedChanges());
}

// The screen's copy of a thread may be older than the vault's: the message goes into the
// thread as the vault holds it.
TEST_F(ChatStateTest, SendingKeepsMessagesTheScreensCopyLacks) {
    openChats(vaultWithIdentity(
        {chatThread("chat-1", "B", "b@example.com", std::nullopt, at("2025-03-02T10:00:00"))}));
    // Both sends below are given this copy, which lacks "one" when "two" is sent. A flow that
    // added the message to the entry it was handed and saved that would lose "one"; the id in the
    // copy has to be used to find the current entry.
    const VaultEntry screenCopy = thread("chat-1");
    run(chats->_sendChatMessage(screenCopy, "one"));
    run(chats->_sendChatMessage(screenCopy, "two"));
    EXPECT_EQ(texts("chat-1"), QStringList({"one", "two"}));
}

// --- Refreshing --------------------------------------------------------------------------------

TEST_F(ChatStateTest, RefreshingAddsWhatIsNewAndSaysSo) {
    // The same table runs silently, as for a background refresh, and aloud, as for the button.
    // Silence may change the messages shown and nothing else, so `texts` is expected the same
    // either way and `shown` just when not silent.
    struct Case {
        const char* name;
        bool serverThread;
        bool account;
        QList<ChatMessage> listed;
        QString failing;
        QStringList texts;
        QStringList shown;
    };
    const Timestamp created = at("2025-03-05T08:00:00Z");
    // One message sealed to this user, one sealed to somebody else, and one that is plain JSON.
    // The second must not stop the refresh: it is left out and not counted, which is why the case
    // below reports 2 for three listed messages. The plain one has no `sentAt` of its own, so the
    // time given by the service places it first.
    const QList<ChatMessage> two{
        relayed("s1", envelopeToMe(R"({"version":1,"text":"one","sentAt":"2025-03-05T09:01:00"})"),
                "", "peer-user", created),
        relayed("s2", chatEnvelope("sealed:public-other:{\"text\":\"not for me\"}")),
        relayed("s3", R"({"text":"plain, old client"})", "", "user-1", created),
    };
    const std::vector<Case> cases{
        {"two new, one that does not open",
         true,
         true,
         two,
         {},
         {"plain, old client", "one"},
         {msg(chatmessages::receivedCount) + "2."}},
        {"nothing new", true, true, {}, {}, {}, {msg(chatmessages::noNewMessages)}},
        {"local thread", false, true, two, {}, {}, {msg(chatmessages::localThread)}},
        {"no account", true, false, two, {}, {}, {msg(chatmessages::connectSyncFirst)}},
        {"service fails",
         true,
         true,
         two,
         "listChatMessages",
         {},
         {msg(chatmessages::refreshFailed)}},
    };
    for (const bool silent : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (silent ? " (silent)" : ""));
            log.clear();
            api.calls.clear();
            core.account.reset();
            openChats(vaultWithIdentity(
                          {chatThread("chat-1", "B", "b@example.com",
                                      c.serverThread ? std::optional<QString>("c1") : std::nullopt,
                                      at("2025-03-02T10:00:00"))}),
                      c.account);
            api.chatMessages.insert("c1", c.listed);
            if (!c.failing.isEmpty()) {
                api.failures.insert(c.failing, apiFailure("BOOM", 500));
            }
            // The entry as it was before the refresh. If nothing was added, the thread must equal
            // it completely; a save without news would change its time, move the thread in the
            // list and cause an upload for nothing.
            const VaultEntry before = thread("chat-1");
            run(chats->_refreshChatMessages(before, silent));
            EXPECT_EQ(texts("chat-1"), c.texts);
            if (c.texts.isEmpty()) {
                // Untouched, its time included.
                EXPECT_EQ(thread("chat-1"), before);
                EXPECT_FALSE(workspace->saver()->hasUnsavedChanges());
            }
            EXPECT_EQ(allSnacks(), silent ? QStringList() : c.shown);
            api.failures.clear();
            TearDown();
        }
    }
}

// Follows three messages through two refreshes. The first stores s1 and s3 and passes over s2,
// whose key this user lacks; the second must bring s2 alone, without storing the others again.
TEST_F(ChatStateTest, RefreshingRecordsSenderAndTimeAndRetriesWhatDidNotOpen) {
    const Timestamp created = at("2025-03-05T08:00:00Z");
    openChats(vaultWithIdentity(
        {chatThread("chat-1", "B", "b@example.com", "c1", at("2025-03-02T10:00:00"))}));
    api.chatMessages.insert(
        "c1", {relayed("s1", envelopeToMe(R"({"text":"from B","sentAt":"2025-03-05T09:01:00"})"),
                       "chat-9-1", "peer-user", created),
               relayed("s2", chatEnvelope("sealed:public-later:{\"text\":\"later\"}"), "",
                       "peer-user", at("2025-03-05T08:30:00Z")),
               relayed("s3", envelopeToMe(R"({"text":"from my laptop"})"), "chat-1-5", "user-1",
                       created)});
    run(chats->_refreshChatMessages(thread("chat-1"), true));
    const QList<StoredChatMessage> stored = _chatMessagesFromEntry(thread("chat-1"));
    ASSERT_EQ(stored.size(), 2);
    // Listed last but stored first, since messages are ordered by time. The sender is decided by
    // the user id the service names: "user-1" gives "me" and "peer-user" gives "peer". The payload
    // has no time, so the service's is taken, and being sealed without an authenticator makes it
    // unverified, not verified.
    EXPECT_EQ(stored[0], (StoredChatMessage{.sender = "me",
                                            .text = "from my laptop",
                                            .sentAt = created,
                                            .serverMessageId = "s3",
                                            .clientMessageId = "chat-1-5",
                                            .trust = ChatMessageTrust::unverified,
                                            .payloadHash = chatPayloadHash(
                                                envelopeToMe(R"({"text":"from my laptop"})"))}));
    EXPECT_EQ(stored[1],
              (StoredChatMessage{.sender = "peer",
                                 .text = "from B",
                                 .sentAt = at("2025-03-05T09:01:00"),
                                 .serverMessageId = "s1",
                                 .clientMessageId = "chat-9-1",
                                 .trust = ChatMessageTrust::unverified,
                                 .payloadHash = chatPayloadHash(envelopeToMe(
                                     R"({"text":"from B","sentAt":"2025-03-05T09:01:00"})"))}));
    // The thread moved to the top of the list with its save.
    EXPECT_TRUE(thread("chat-1").updatedAt.isAfter(at("2025-03-02T10:00:00")));

    // The one that did not open is tried again and, opening now, added.
    api.chatMessages["c1"][1].encryptedPayload = envelopeToMe(R"({"text":"later"})");
    // Not silent this time, so that the count can be checked: it is 1 although the service lists
    // three messages, because the two already held are not news.
    run(chats->_refreshChatMessages(thread("chat-1"), false));
    EXPECT_EQ(texts("chat-1"), QStringList({"from my laptop", "from B", "later"}));
    EXPECT_EQ(allSnacks(), QStringList({msg(chatmessages::receivedCount) + "1."}));
}

// A message sent while a refresh waits for the service stays in the thread.
TEST_F(ChatStateTest, RefreshKeepsAMessageSentWhileItWaited) {
    openChats(vaultWithIdentity(
        {chatThread("chat-1", "B", "b@example.com", "c1", at("2025-03-02T10:00:00"))}));
    api.chatUsers.insert("b@example.com", ChatUser{.publicKey = "public-b"});
    api.chatMessages.insert(
        "c1", {relayed("s1", envelopeToMe(R"({"text":"from B","sentAt":"2025-03-05T09:00:00"})"))});
    // While this is set, a listing waits inside the fake. A QCoro task runs as soon as it is
    // called, up to its first wait, so the refresh below is already under way before run() is
    // given its task; the loop under it makes sure it has reached the service.
    api.holdChatMessages = true;
    QCoro::Task<> refresh = chats->_refreshChatMessages(thread("chat-1"), false);
    ASSERT_TRUE(eventually([&] { return api.waitingChatMessages == 1; }));

    chatClock.set(at("2025-03-05T12:00:00"));
    // Turning the hold off lets later listings through, but the one already waiting stays until
    // releaseChatMessages(). The send therefore finishes entirely between the refresh's question
    // and its answer. A refresh that saved the thread as it read it at the beginning would wipe
    // out the message.
    api.holdChatMessages = false;
    run(chats->_sendChatMessage(thread("chat-1"), "sent meanwhile"));
    api.releaseChatMessages();
    run(std::move(refresh));

    // The received message, from 09:00, stands before the one sent at 12:00, although it was
    // stored after it: a refresh merges by time and does not append.
    EXPECT_EQ(texts("chat-1"), QStringList({"from B", "sent meanwhile"}));
    EXPECT_EQ(allSnacks(), QStringList({msg(chatmessages::receivedCount) + "1."}));
}

// Two refreshes of one thread side by side (two notifications, or a notification and the
// button) store each message once.
TEST_F(ChatStateTest, RefreshesSideBySideStoreAMessageOnce) {
    openChats(vaultWithIdentity(
        {chatThread("chat-1", "B", "b@example.com", "c1", at("2025-03-02T10:00:00"))}));
    api.chatMessages.insert("c1", {relayed("s1", envelopeToMe(R"({"text":"once"})"))});
    api.holdChatMessages = true;
    QCoro::Task<> first = chats->_refreshChatMessages(thread("chat-1"), false);
    QCoro::Task<> second = chats->_refreshChatMessages(thread("chat-1"), false);
    // Both refreshes must be waiting before either gets its answer, so both began with a thread
    // that lacks the message. It can then be kept single just by comparing with the vault after
    // the answer has come. It also shows that direct calls are not folded together, as socket
    // notifications are.
    ASSERT_TRUE(eventually([&] { return api.waitingChatMessages == 2; }));
    api.holdChatMessages = false;
    api.releaseChatMessages();
    run(std::move(first));
    run(std::move(second));

    EXPECT_EQ(texts("chat-1"), QStringList({"once"}));
    EXPECT_EQ(allSnacks(), QStringList({msg(chatmessages::receivedCount) + "1.",
                                        msg(chatmessages::noNewMessages)}));
}

// The refresh holds a copy of the thread from before the deletion. After the wait it must look the
// thread up again and give up if it is gone; saving its copy would bring the deleted conversation
// back.
TEST_F(ChatStateTest, AThreadDeletedWhileARefreshWaitedStaysDeleted) {
    openChats(vaultWithIdentity(
        {chatThread("chat-1", "B", "b@example.com", "c1", at("2025-03-02T10:00:00"))}));
    api.chatMessages.insert("c1", {relayed("s1", envelopeToMe(R"({"text":"late"})"))});
    api.holdChatMessages = true;
    QCoro::Task<> refresh = chats->_refreshChatMessages(thread("chat-1"), true);
    ASSERT_TRUE(eventually([&] { return api.waitingChatMessages == 1; }));
    chats->_deleteChatThread(thread("chat-1"));
    api.holdChatMessages = false;
    api.releaseChatMessages();
    run(std::move(refresh));
    EXPECT_FALSE(workspace->findEntry("chat-1"));
}

// --- Keys, authenticators and replays ----------------------------------------------------------

// A thread of the contact whose key (and user id) are kept already.
VaultEntry pinnedThread(const QString& id, const QString& contactId, const QString& key,
                        const std::optional<QString>& userId = std::nullopt) {
    // The field ids follow the thread's id, as the flows write them for the name and the e-mail.
    // Without a user id the thread knows the contact's key but not which user of the service it
    // belongs to, so the sender's user id has nothing stored to be compared with.
    QList<VaultCustomField> more{{.id = id + "-contact-key",
                                  .label = "chatContactPublicKey",
                                  .value = key,
                                  .secret = false}};
    if (userId) {
        more.append({.id = id + "-contact-user",
                     .label = "chatContactUserId",
                     .value = *userId,
                     .secret = false});
    }
    return chatThread(id, "B", id + "@example.com", contactId, at("2025-03-02T10:00:00"), more);
}

// What a payload signed as `sender` for `recipient` carries, sealed to this user; the
// authenticator is made by the pair `signerA`/`signerB` over `signedText` and `signedTime`
// (those of the payload unless given).
struct Signed {
    // The defaults form a valid message from the contact's key to this user. A test changes what
    // it needs: `text` alone stays valid, since the authenticator follows it, while `signedText =
    // "hell"` leaves "hello" in the payload with an authenticator made over "hell", as if the text
    // had been altered on the way.
    QString text = "hello";
    QString sentAt = "2025-03-05T09:00:00";
    QString sender = "public-b";
    QString recipient = "public-own";
    QString signerA = "public-b";
    QString signerB = "public-own";
    std::optional<QString> signedText;
    std::optional<QString> signedTime;
    std::optional<QString> signedRecipient;

    QString envelope() const {
        // The time as the payload writes it, which is what the authenticator covers.
        const QString written = Timestamp::parse(sentAt.toStdString()).toString();
        // Built from the signed values where given and from the payload's own otherwise, so the
        // bytes covered and the payload shown can be made to disagree in one point at a time.
        const QByteArray bytes =
            chatAuthenticatedBytes(signedText.value_or(text), signedTime.value_or(written), sender,
                                   signedRecipient.value_or(recipient));
        const ChatPayloadSignature signature{
            .senderKey = sender,
            .recipientKey = recipient,
            .authenticator = fakeAuthenticator(bytes, signerA, signerB),
            .sentAtText = written};
        // The box is sealed to this user even where `recipient` names someone else. It therefore
        // always opens, and such a case is decided by the check of the signature, not by a box
        // that stays shut.
        return envelopeToMe(
            chatPlainPayload(text, Timestamp::parse(sentAt.toStdString()), signature));
    }
};

TEST_F(ChatStateTest, ReceivedMessagesAreShownMarkedOrDroppedByTheirAuthenticator) {
    // The trust has three levels for what is shown, and no value for what is dropped. `changedKey`
    // is what the thread must note as the contact's possible new key; it is expected in just one
    // case, so the others also prove that nothing is noted by mistake.
    struct Case {
        const char* name;
        QString payload;
        QString senderUserId;
        // None: dropped.
        std::optional<ChatMessageTrust> trust;
        std::optional<QString> changedKey;
    };
    // Two cases with "public-evil" differ in one field. With signerA changed as well, the
    // authenticator holds: the sender does own that key, so the message is dropped but the key is
    // noted. With `sender` alone changed it does not hold, and the key must not be noted, because
    // a noted key stops sending. Signature members of a wrong type are dropped too; they may not
    // pass as an older client's unsigned message.
    const std::vector<Case> cases{
        {"valid from the pinned key", Signed{}.envelope(), "peer-user", ChatMessageTrust::verified,
         std::nullopt},
        {"sealed without an authenticator (older client)",
         envelopeToMe(R"({"version":1,"text":"hello"})"), "peer-user", ChatMessageTrust::unverified,
         std::nullopt},
        {"not sealed at all", R"({"text":"hello"})", "peer-user", ChatMessageTrust::unencrypted,
         std::nullopt},
        {"text changed", Signed{.signedText = "hell"}.envelope(), "peer-user", std::nullopt,
         std::nullopt},
        {"time changed", Signed{.signedTime = "2025-03-05T09:00:01"}.envelope(), "peer-user",
         std::nullopt, std::nullopt},
        {"made for another recipient", Signed{.signedRecipient = "public-x"}.envelope(),
         "peer-user", std::nullopt, std::nullopt},
        {"for another recipient", Signed{.recipient = "public-x", .signerB = "public-x"}.envelope(),
         "peer-user", std::nullopt, std::nullopt},
        {"made with another key than the one it names", Signed{.signerA = "public-evil"}.envelope(),
         "peer-user", std::nullopt, std::nullopt},
        // This user's own messages are sealed to the contact: one sealed to this user in
        // this user's name was made by someone else, even with the pair's authenticator.
        {"in this user's name", Signed{.sender = "public-own", .recipient = "public-b"}.envelope(),
         "user-1", std::nullopt, std::nullopt},
        {"in this user's name from the contact's user",
         Signed{.sender = "public-own", .recipient = "public-b"}.envelope(), "peer-user",
         std::nullopt, std::nullopt},
        {"valid from a key that is not the contact's",
         Signed{.sender = "public-evil", .signerA = "public-evil"}.envelope(), "peer-user",
         std::nullopt, "public-evil"},
        {"a forged key that does not hold", Signed{.sender = "public-evil"}.envelope(), "peer-user",
         std::nullopt, std::nullopt},
        {"from another user than the contact", Signed{}.envelope(), "other-user", std::nullopt,
         std::nullopt},
        {"an old-form message from another user", R"({"text":"hello"})", "other-user", std::nullopt,
         std::nullopt},
        {"signature members of another type",
         envelopeToMe(R"({"version":1,"text":"hello","senderKey":1,"auth":null})"), "peer-user",
         std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // The thread already knows both the key and the user id of the contact. That is what makes
        // "other-user" and "public-evil" recognisable as foreign; on a thread without them, the
        // first authenticated message would set them.
        openChats(vaultWithIdentity({pinnedThread("chat-1", "c1", "public-b", "peer-user")}));
        api.chatMessages.insert("c1", {relayed("s1", c.payload, "", c.senderUserId)});
        run(chats->_refreshChatMessages(thread("chat-1"), true));
        const QList<StoredChatMessage> stored = _chatMessagesFromEntry(thread("chat-1"));
        if (c.trust) {
            ASSERT_EQ(stored.size(), 1);
            EXPECT_EQ(stored[0].text, "hello");
            EXPECT_EQ(stored[0].trust, *c.trust);
        } else {
            EXPECT_TRUE(stored.isEmpty());
        }
        // Holds in all the cases: receiving a message, valid or not, must not replace a pinned
        // key. That takes acceptNewKey().
        EXPECT_EQ(_chatPinnedKey(thread("chat-1")), "public-b");
        EXPECT_EQ(_chatChangedKey(thread("chat-1")), c.changedKey);
        TearDown();
    }
}

// The thread starts with no key. The first message whose authenticator holds decides who the
// contact is, and messages after it are measured against that key and user id. The test then takes
// a change of key through its stages: noted, accepted, and the held back message shown.
TEST_F(ChatStateTest, TheFirstAuthenticatedMessagePinsItsKeyAndUserId) {
    openChats(vaultWithIdentity(
        {chatThread("chat-1", "B", "b@example.com", "c1", at("2025-03-02T10:00:00"))}));
    api.chatMessages.insert("c1", {relayed("s1", Signed{}.envelope(), "", "peer-user")});
    run(chats->_refreshChatMessages(thread("chat-1"), true));
    EXPECT_EQ(_chatPinnedKey(thread("chat-1")), "public-b");
    EXPECT_EQ(_chatContactUserId(thread("chat-1")), "peer-user");
    ASSERT_EQ(_chatMessagesFromEntry(thread("chat-1")).size(), 1);

    // Another key later, even one that authenticates, is the changed key, not a second contact.
    api.chatMessages["c1"].append(relayed(
        "s2", Signed{.text = "later", .sender = "public-c", .signerA = "public-c"}.envelope(), "",
        "peer-user"));
    run(chats->_refreshChatMessages(thread("chat-1"), true));
    EXPECT_EQ(_chatPinnedKey(thread("chat-1")), "public-b");
    EXPECT_EQ(_chatChangedKey(thread("chat-1")), "public-c");
    EXPECT_EQ(texts("chat-1"), QStringList({"hello"}));

    // Accepted, the waiting message comes with the next refresh.
    chats->acceptNewKey("chat-1");
    EXPECT_EQ(_chatPinnedKey(thread("chat-1")), "public-c");
    // The message from "public-c" was passed over earlier but must not be remembered as one that
    // can never be read, or it would be skipped now. Accepting the key changes the thread's pin;
    // the text arrives with this refresh, which checks the message again.
    run(chats->_refreshChatMessages(thread("chat-1"), true));
    EXPECT_EQ(texts("chat-1"), QStringList({"hello", "later"}));
}

// Follows one thread through pinning, change and acceptance. The count of relayed messages is the
// measure: it stays at 1 as long as a change is waiting and reaches 2 after it is accepted, while
// the thread itself keeps all the texts.
TEST_F(ChatStateTest, AChangedKeyStopsSendingUntilItIsAccepted) {
    openChats(vaultWithIdentity(
        {chatThread("chat-1", "B", "b@example.com", "c1", at("2025-03-02T10:00:00"))}));
    api.chatUsers.insert("b@example.com", ChatUser{.publicKey = "public-b"});
    run(chats->_sendChatMessage(thread("chat-1"), "first"));
    // The first key seen is kept.
    EXPECT_EQ(_chatPinnedKey(thread("chat-1")), "public-b");
    ASSERT_EQ(api.chatMessages.value("c1").size(), 1);
    // The user confirms the key that is pinned now, "public-b". The mark belongs to that key and
    // not to the contact, which is why it must be gone after a new key is accepted further down.
    chats->setKeyVerified("chat-1", true);
    EXPECT_TRUE(_chatKeyVerified(thread("chat-1")));

    // The service hands out another key: nothing is sealed to it, twice over.
    api.chatUsers.insert("b@example.com", ChatUser{.publicKey = "public-evil"});
    log.clear();
    run(chats->_sendChatMessage(thread("chat-1"), "second"));
    // The first send that meets the new key tells the user why nothing went out. The message has
    // been stored by then, as with other failed sends.
    EXPECT_EQ(allSnacks(), QStringList({msg(chatmessages::peerKeyChanged)}));
    run(chats->_sendChatMessage(thread("chat-1"), "third"));
    EXPECT_EQ(api.chatMessages.value("c1").size(), 1);
    EXPECT_EQ(_chatPinnedKey(thread("chat-1")), "public-b");
    EXPECT_EQ(_chatChangedKey(thread("chat-1")), "public-evil");
    // Kept locally all the same.
    EXPECT_EQ(texts("chat-1"), QStringList({"first", "second", "third"}));

    // Even the old key offered again does not send while the change waits for the user.
    api.chatUsers.insert("b@example.com", ChatUser{.publicKey = "public-b"});
    // The lookup gives the pinned key again, so comparing keys alone would let this through. The
    // noted change has to block by itself: otherwise a service that alternates between two keys
    // could hide the change from the user.
    run(chats->_sendChatMessage(thread("chat-1"), "fourth"));
    EXPECT_EQ(api.chatMessages.value("c1").size(), 1);

    // Accepted: the new key is pinned, not verified, and sending resumes to it.
    api.chatUsers.insert("b@example.com", ChatUser{.publicKey = "public-evil"});
    chats->acceptNewKey("chat-1");
    EXPECT_EQ(_chatPinnedKey(thread("chat-1")), "public-evil");
    EXPECT_EQ(_chatChangedKey(thread("chat-1")), std::nullopt);
    EXPECT_FALSE(_chatKeyVerified(thread("chat-1")));
    run(chats->_sendChatMessage(thread("chat-1"), "fifth"));
    const QList<ChatMessage> relayedNow = api.chatMessages.value("c1");
    ASSERT_EQ(relayedNow.size(), 2);
    // Sealed to the accepted key. Just the beginning of the box is looked for, since the rest
    // depends on the time at which the clock stood for this send.
    EXPECT_TRUE(relayedNow[1].encryptedPayload.contains("sealed:public-evil:"));
}

// A repeated message is recognised by its ciphertext. The service chooses message ids, contact ids
// and the envelope around the box, so none of these can show that a message is new.
TEST_F(ChatStateTest, AReplayedCiphertextIsSkippedUnderAnyIdAndInAnyThread) {
    const QString payload = Signed{}.envelope();
    const QString ciphertext = *_decodeEncryptedChatEnvelope(payload);
    openChats(vaultWithIdentity(
        {pinnedThread("chat-1", "c1", "public-b"), pinnedThread("chat-2", "c2", "public-b")}));
    api.chatMessages.insert("c1", {relayed("s1", payload)});
    run(chats->_refreshChatMessages(thread("chat-1"), true));
    ASSERT_EQ(texts("chat-1"), QStringList({"hello"}));

    struct Case {
        const char* name;
        QString thread;
        QString contact;
        ChatMessage listed;
    };
    // The second case wraps the same ciphertext with a blank on each side. The envelope's text
    // then differs from the first one, so comparing envelopes would miss it; the ciphertext has to
    // be taken out and trimmed before it is compared. The third needs a look into the messages of
    // other threads.
    const std::vector<Case> cases{
        {"under another id", "chat-1", "c1", relayed("s2", payload)},
        {"in another envelope", "chat-1", "c1",
         relayed("s3", chatEnvelope(" " + ciphertext + " "))},
        {"in another thread", "chat-2", "c2", relayed("s4", payload)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // insert() replaces what the contact had listed, so the refresh sees the copy alone and
        // not the original beside it.
        api.chatMessages.insert(c.contact, {c.listed});
        run(chats->_refreshChatMessages(thread(c.thread), true));
        EXPECT_EQ(texts("chat-1"), QStringList({"hello"}));
        EXPECT_TRUE(texts("chat-2").isEmpty());
    }
    // One answer listing the same ciphertext twice stores it once.
    api.chatMessages.insert("c2", {relayed("s5", Signed{.text = "twice"}.envelope()),
                                   relayed("s6", Signed{.text = "twice"}.envelope())});
    run(chats->_refreshChatMessages(thread("chat-2"), true));
    EXPECT_EQ(texts("chat-2"), QStringList({"twice"}));
}

// --- Paging, coalescing and what did not open ---------------------------------------------------

// The service lists a page of its newest messages at a time: older pages are fetched until one
// meets what the thread holds, so no message beyond the newest page is missed.
TEST_F(ChatStateTest, RefreshingFetchesOlderPagesUntilItMeetsWhatTheThreadHolds) {
    // m1 … m450 on the service, unencrypted (an old client's) so that nothing needs opening.
    QList<ChatMessage> listed;
    // Message i gets the time of i seconds after the epoch, so the numbers give the order as well.
    // The total is more than two pages of 200 and leaves a last page that is not full.
    for (int i = 1; i <= 450; ++i) {
        listed.append(relayed(QString("m%1").arg(i), QString(R"({"text":"m%1"})").arg(i), "",
                              "peer-user",
                              Timestamp::fromMicrosecondsSinceEpoch(i * 1'000'000LL, true)));
    }
    // m1 … mN as the thread holds them already.
    const auto held = [](int count) {
        // The fields have the form of messages received earlier, each with the serverMessageId by
        // which the refresh recognises it. With 240 held, m1 to m240 are there and m241 to m450
        // are missing.
        QList<VaultCustomField> fields;
        for (int i = 1; i <= count; ++i) {
            fields.append(chatMessageField(
                QString("chat-1-server-m%1").arg(i),
                QString(R"({"sender":"peer","text":"m%1","sentAt":"%2","serverMessageId":"m%1"})")
                    .arg(i)
                    .arg(Timestamp::fromMicrosecondsSinceEpoch(i * 1'000'000LL, true).toString())));
        }
        return fields;
    };
    struct Case {
        const char* name;
        int held;
        bool serviceIgnoresCursor;
        QStringList pagesAsked;
        int stored;
    };
    // A page is 200 messages, asked for by the oldest id seen so far, with "" for the newest.
    // Holding none: m251 to m450, then m51 to m250, then m1 to m50, then an empty page. Holding
    // 300, the first page already contains m251 to m300. Holding 240, it does not, and the second
    // page does. A service that ignores the cursor repeats its page; the refresh must notice and
    // stop at 200, or it would ask forever.
    const std::vector<Case> cases{
        {"nothing held: every page, to the empty one", 0, false, {"", "m251", "m51", "m1"}, 450},
        {"the newest page meets what is held", 300, false, {""}, 450},
        {"the second page meets what is held", 240, false, {"", "m251"}, 450},
        {"a service from before paging gives the newest page again", 0, true, {"", "m251"}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openChats(vaultWithIdentity({chatThread("chat-1", "B", "b@example.com", "c1",
                                                at("2025-03-02T10:00:00"), held(c.held))}));
        api.chatMessages.insert("c1", listed);
        api.chatPagesAsked.clear();
        api.chatPagesIgnoreBefore = c.serviceIgnoresCursor;
        run(chats->_refreshChatMessages(thread("chat-1"), true));
        EXPECT_EQ(api.chatPagesAsked, c.pagesAsked);
        const QStringList stored = texts("chat-1");
        ASSERT_EQ(stored.size(), c.stored);
        // Oldest first, each once.
        const int first = 450 - c.stored + 1;
        // Checks by number that nothing is missing, doubled or out of order; with 200 stored the
        // first must be m251. The loop stops at the first difference, since one gap would shift
        // all the messages after it and bury the cause under hundreds of failures.
        for (int i = 0; i < c.stored; ++i) {
            if (stored[i] != QString("m%1").arg(first + i)) {
                ADD_FAILURE() << "at " << i << ": " << stored[i].toStdString();
                break;
            }
        }
        TearDown();
    }
    api.chatPagesIgnoreBefore = false;
}

// Notifications while a thread's refresh waits for the service make one more refresh after it,
// not one each.
TEST_F(ChatStateTest, RefreshesAskedForWhileOneRunsAreOneMore) {
    openChats(vaultWithIdentity(
        {chatThread("chat-1", "B", "b@example.com", "c1", at("2025-03-02T10:00:00")),
         chatThread("chat-2", "C", "c@example.com", "c2", at("2025-03-03T10:00:00"))}));
    workspace->setActiveSpace("chats");
    api.holdChatMessages = true;
    // The first notification starts a refresh for both threads, which then wait. The other four
    // find them running and may just mark that one more is wanted, so two listings are waiting and
    // not ten. One more is needed all the same: the running one may have been answered before the
    // news arrived.
    for (int i = 0; i < 5; ++i) {
        chats->_handleChatSocketMessage(R"({"type":"chat_message"})");
    }
    ASSERT_TRUE(eventually([&] { return api.waitingChatMessages == 2; }));
    EXPECT_EQ(api.chatPagesAsked.size(), 2);
    api.chatMessages.insert("c1", {relayed("s1", R"({"text":"news"})")});
    api.holdChatMessages = false;
    api.releaseChatMessages();
    // Each thread once more, then quiet.
    const auto newestPages = [&] {
        QStringList newest = api.chatPagesAsked;
        // After receiving s1 a refresh also asks for what is older than s1, which is paging and
        // not another refresh. Leaving those out, each refresh counts once: two threads, each with
        // a first and a repeated one, make 4.
        newest.removeAll("s1");
        return newest.size();
    };
    ASSERT_TRUE(
        eventually([&] { return texts("chat-1") == QStringList({"news"}) && newestPages() == 4; }));
    // Reaching 4 does not show that it stays there. Running the event loop for some 20 ms more
    // gives a further refresh, if one were queued, the time to show itself before the count is
    // checked again.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(1);
    }
    EXPECT_EQ(newestPages(), 4);
    // And asked for again once they are done, a refresh runs again.
    api.chatPagesAsked.clear();
    // The mark of a running refresh must be cleared when it ends, or this notification would be
    // swallowed. The count is 2 without filtering, because the thread now holds s1 and its newest
    // page meets it at once.
    chats->_handleChatSocketMessage(R"({"type":"chat_message"})");
    EXPECT_TRUE(eventually([&] { return api.chatPagesAsked.size() == 2; }));
}

// The replay check reads a thread's messages once per change of its fields, not every thread's
// at every refresh.
TEST_F(ChatStateTest, TheReplayCheckReadsOnlyThreadsThatChanged) {
    openChats(vaultWithIdentity(
        {chatThread("chat-1", "B", "b@example.com", "c1", at("2025-03-02T10:00:00")),
         chatThread("chat-2", "C", "c@example.com", "c2", at("2025-03-03T10:00:00")),
         chatThread("chat-3", "D", "d@example.com", "c3", at("2025-03-04T10:00:00"))}));
    api.chatMessages.insert("c1", {relayed("s1", R"({"text":"one"})")});
    run(chats->_refreshChatMessages(thread("chat-1"), true));
    // The first refresh has nothing read yet and goes through all three threads, since a repeat
    // may come from any of them. Later ones may reuse what was read for a thread whose fields have
    // not changed.
    EXPECT_EQ(chats->heldPayloadReads(), 3);
    // Each refresh reads chat-1 again, which the refresh before it saved with a new message;
    // the other threads are as they were.
    api.chatMessages["c1"].append(relayed("s2", R"({"text":"two"})"));
    run(chats->_refreshChatMessages(thread("chat-1"), true));
    EXPECT_EQ(chats->heldPayloadReads(), 4);
    EXPECT_EQ(texts("chat-1"), QStringList({"one", "two"}));
    api.chatMessages.insert("c2", {relayed("s1", R"({"text":"one"})")});
    run(chats->_refreshChatMessages(thread("chat-2"), true));
    // One more than before, for chat-1 again: the previous refresh added "two" to it. chat-2
    // itself is unchanged since it was first read. The message offered here is not sealed, so the
    // check covers readable payloads too.
    EXPECT_EQ(chats->heldPayloadReads(), 5);
    // The same ciphertext in another thread is still a replay.
    EXPECT_TRUE(texts("chat-2").isEmpty());
}

// A box that did not open is not opened again at every refresh; another ciphertext under the
// same id still is.
TEST_F(ChatStateTest, AMessageThatDidNotOpenIsNotTriedAtEveryRefresh) {
    openChats(vaultWithIdentity(
        {chatThread("chat-1", "B", "b@example.com", "c1", at("2025-03-02T10:00:00"))}));
    api.chatMessages.insert(
        "c1", {relayed("s1", chatEnvelope("sealed:public-other:{\"text\":\"not for me\"}"))});
    core.calls.clear();
    for (int i = 0; i < 3; ++i) {
        run(chats->_refreshChatMessages(thread("chat-1"), true));
    }
    // One opening for three refreshes: the failure is remembered after the first. Opening costs a
    // call to the core, and a box sealed to another key would fail the same way each time.
    EXPECT_EQ(core.calls.count("decryptChatPayload"), 1);
    EXPECT_EQ(chats->unopenedChatPayloadCount(), 1);
    EXPECT_TRUE(texts("chat-1").isEmpty());

    // The id stays s1 and the content changes, so the memory of failures must go by the
    // ciphertext. Going by the id would keep this readable message hidden.
    api.chatMessages["c1"][0].encryptedPayload = envelopeToMe(R"({"text":"now for me"})");
    run(chats->_refreshChatMessages(thread("chat-1"), true));
    EXPECT_EQ(core.calls.count("decryptChatPayload"), 2);
    EXPECT_EQ(texts("chat-1"), QStringList({"now for me"}));
}

}  // namespace
}  // namespace nimbral::test
