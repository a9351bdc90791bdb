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
#include "core/json/BulkJsonParser.h"
#include "core/sync/SyncSessionStore.h"
#include "support/sync/AwaitTask.h"
#include "support/sync/LocalSyncService.h"

#include <QTemporaryDir>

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
    Device(const QString& folder, QString email)
        : AppDevice(
              folder,
              [](AppDurations& durations) { durations.chatSocketReconnect = milliseconds(50); }),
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

    QString email;
    FakeChatDialogs contacts;
};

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
