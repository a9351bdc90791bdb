// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "WorkspaceTestSupport.h"
#include "app/workspace/EntryMessageText.h"
#include "app/workspace/WorkspaceMessages.h"

#include <QAbstractItemModelTester>

using namespace std::chrono_literals;

namespace nimbral::test {
namespace {

// Runs a task that the test does not wait for.
void start(QCoro::Task<> task) {
    Q_UNUSED(task);
}

using WorkspaceEntriesTest = WorkspaceTest;

// --- Search and order --------------------------------------------------------------------------

// Entries that each hold "bank" in one place, and some that do not.
Vault searchVault() {
    const Timestamp t = localTime("2025-03-01T10:00:00");
    const auto at = [&](int minutes) {
        return Timestamp::fromMicrosecondsSinceEpoch(
            t.microsecondsSinceEpoch() + qint64(minutes) * 60'000'000, false);
    };
    VaultEntry website = messageEntry("website", "main", "Портал", at(1));
    website.website = "mybank portal";
    VaultEntry file = messageEntry("file", "main", "Коды", at(2));
    file.attachments = {{.id = "a", .name = "BANK-codes.txt", .size = 3, .base64Data = "YWJj"}};
    VaultEntry title = messageEntry("title", "main", "Банк Bank", at(3));
    VaultEntry username = messageEntry("username", "main", "u", at(4));
    username.username = "banker";
    VaultEntry password = messageEntry("password", "main", "p", at(5));
    password.password = "xBANKx";
    VaultEntry notes = messageEntry("notes", "main", "n", at(6));
    notes.notes = "первая\nabank";
    VaultEntry label = messageEntry("label", "main", "l", at(7));
    label.customFields = {{.id = "l1", .label = "Bank PIN", .value = "1234", .secret = true}};
    VaultEntry secret = messageEntry("secret", "main", "s", at(8));
    secret.customFields = {{.id = "s1", .label = "PIN", .value = "bank-9", .secret = true}};
    VaultEntry other = messageEntry("other", "main", "Почта", at(9), {"логин ivan"});
    VaultEntry elsewhere = messageEntry("elsewhere", "notes", "bank note", at(10));
    return vaultWith(
        {website, file, title, username, password, notes, label, secret, other, elsewhere});
}

TEST_F(WorkspaceEntriesTest, SearchLooksIntoEveryTextOfTheActiveSpaceOnly) {
    open(searchVault());
    struct Case {
        const char* query;
        QStringList ids;  // newest first
    };
    const Case cases[] = {
        {"  Bank  ",
         {"secret", "label", "notes", "password", "username", "title", "file", "website"}},
        {"BANK-codes", {"file"}},
        {"ПОЧТА", {"other"}},
        {"логин IVAN", {"other"}},
        {"bank portal", {"website"}},
        // Two fields next to each other do not make one text.
        {"портал mybank", {}},
        {"",
         {"other", "secret", "label", "notes", "password", "username", "title", "file", "website"}},
        {" \t ",
         {"other", "secret", "label", "notes", "password", "username", "title", "file", "website"}},
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(idsOf(ws()._sortedEntriesMatching(c.query)), c.ids) << c.query;
    }
    ws().setActiveSpace("notes");
    EXPECT_EQ(idsOf(ws()._sortedEntriesMatching("bank")), QStringList({"elsewhere"}));
    ws().setActiveSpace("chats");
    EXPECT_TRUE(ws()._sortedEntriesMatching("").isEmpty());
}

// A large vault's search texts are lowered on another thread: searches before, while and after
// that job give the same results, and an edit made meanwhile is found by its new text.
TEST_F(WorkspaceEntriesTest, ALargeVaultSearchesAlikeBeforeAndAfterItsTextsAreLowered) {
    QList<VaultEntry> entries = searchVault().entries;
    for (int i = 0; i < 1500; ++i) {
        entries.append(messageEntry(QStringLiteral("filler-%1").arg(i), "main",
                                    QStringLiteral("Запись %1").arg(i),
                                    localTime("2024-01-01T10:00:00"), {"логин petr"}));
    }
    open(vaultWith(entries));
    const QStringList bank = {"secret",   "label", "notes", "password",
                              "username", "title", "file",  "website"};
    EXPECT_EQ(idsOf(ws()._sortedEntriesMatching("bank")), bank);
    VaultEntry edited = ws().findEntry("filler-7").value();
    edited.title = "Bank of filler";
    ws()._saveEntry(edited);
    QCoreApplication::processEvents();
    EXPECT_EQ(idsOf(ws()._sortedEntriesMatching("BANK")), QStringList{"filler-7"} + bank);
    // Long enough for the job to have come back, whatever the machine.
    QTest::qWait(200);
    EXPECT_EQ(idsOf(ws()._sortedEntriesMatching("bank")), QStringList{"filler-7"} + bank);
    EXPECT_EQ(ws()._sortedEntriesMatching("запись 14").size(), 111);
    EXPECT_EQ(ws()._sortedEntriesMatching("petr").size(), 1500);
}

TEST_F(WorkspaceEntriesTest, TheListFollowsQuerySpaceAndChangesOfTheVault) {
    open(searchVault());
    VaultMessageListModel& list = *ws().messages();
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(list.count(), 9);
    ws().setQuery("bank");
    EXPECT_EQ(idsOf(list.entries()), idsOf(ws()._filteredEntries()));
    EXPECT_EQ(list.count(), 8);
    ws().setActiveSpace("notes");
    EXPECT_EQ(idsOf(list.entries()), QStringList({"elsewhere"}));
    EXPECT_EQ(ws().emptyStateText(), QString::fromUtf16(workspacemessages::emptyNotes));
    ws().setQuery("nothing like this");
    EXPECT_EQ(list.count(), 0);
    ws().setActiveSpace("main");
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(ws().emptyStateText(), QString::fromUtf16(workspacemessages::emptyMessages));
    ws().setQuery("");
    send("Новая запись");
    EXPECT_EQ(list.count(), 10);
    EXPECT_EQ(list.entries().first().title, "Новая запись");
}

TEST_F(WorkspaceEntriesTest, EditingAnOldEntryMovesItToTheTop) {
    open(searchVault());
    const VaultEntry oldest = ws()._filteredEntries().last();
    ASSERT_EQ(oldest.id, "website");
    dialogs.answer = _entryFromMessageText("Портал\nновый пароль", localTime("2020-01-01T00:00:00"),
                                           {.existing = oldest});
    ws().editEntry(oldest.id);
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(dialogs.asked[0], oldest);
    const QList<VaultEntry> shown = ws()._filteredEntries();
    EXPECT_EQ(shown.first().id, "website");
    // Stamped with the time of the save, not the editor's.
    EXPECT_TRUE(shown.first().updatedAt.isAfter(shown[1].updatedAt));
    EXPECT_EQ(shown.first().customFields.last().value, "новый пароль");
    EXPECT_EQ(ws().messages()->entries().first().id, "website");
    EXPECT_TRUE(ws().saver()->hasUnsavedChanges());
    // The entry kept its place in the stored order.
    EXPECT_EQ(ws()._entries().first().id, "website");
}

TEST_F(WorkspaceEntriesTest, ADismissedEditorChangesNothing) {
    open(searchVault());
    const Vault before = ws().vault();
    ws().editEntry("title");
    EXPECT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(ws().vault(), before);
    EXPECT_FALSE(ws().saver()->hasUnsavedChanges());
}

TEST_F(WorkspaceEntriesTest, DeletingTheLastEntryLeavesAnEmptyListAndAdvancesTheVaultTime) {
    const VaultEntry only = messageEntry("only", "notes", "Заметка", localTime("2025-01-02T10:00"));
    const VaultEntry other = messageEntry("other", "main", "Пароль", localTime("2025-01-02T11:00"));
    open(vaultWith({only, other}));
    ws().setActiveSpace("notes");
    const Timestamp before = ws().vault().updatedAt;
    ws().deleteEntry("only");
    EXPECT_TRUE(ws()._filteredEntries().isEmpty());
    EXPECT_EQ(ws().messages()->count(), 0);
    EXPECT_TRUE(ws().vault().updatedAt.isAfter(before));
    EXPECT_EQ(idsOf(ws()._entries()), QStringList({"other"}));
    EXPECT_TRUE(ws().saver()->hasUnsavedChanges());
}

// A deletion offers "Отменить" for a while: chosen, the entry comes back as it was (same id, same
// text, same time, same place) and is saved; after the lock, or when its id is back already, it
// changes nothing.
TEST_F(WorkspaceEntriesTest, ADeletionCanBeUndoneWhileItsMessageShows) {
    struct Case {
        const char* name;
        std::function<void(VaultWorkspace&)> meanwhile;
        QStringList ids;
    };
    const VaultEntry first = messageEntry("first", "main", "Почта", localTime("2025-01-02T10:00"));
    const VaultEntry middle = messageEntry("middle", "main", "Банк", localTime("2025-01-02T11:00"));
    const VaultEntry last = messageEntry("last", "main", "Wi-Fi", localTime("2025-01-02T12:00"));
    const Case cases[] = {
        {"undone", {}, {"first", "middle", "last"}},
        {"its id is back already",
         [&](VaultWorkspace& workspace) {
             workspace._saveEntry(edited(middle, [](VaultEntry& e) { e.title = "Банк (снова)"; }));
         },
         {"first", "last", "middle"}},
        {"locked meanwhile", [](VaultWorkspace& workspace) { workspace.lockAfterSave(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        backend.saved.clear();
        open(vaultWith({first, middle, last}), durations(std::chrono::milliseconds(1)));
        ws().deleteEntry("middle");
        ASSERT_EQ(ws().snacks()->text(), "Запись удалена.");
        ASSERT_EQ(ws().snacks()->actionText(), "Отменить");
        if (c.meanwhile) {
            c.meanwhile(ws());
        }
        ASSERT_TRUE(eventually([&] { return !ws().saver()->hasUnsavedChanges(); }));
        ws().snacks()->triggerAction();
        ASSERT_TRUE(eventually([&] { return !ws().saver()->hasUnsavedChanges(); }));
        if (c.ids.isEmpty()) {
            EXPECT_TRUE(ws().isEnded());
            EXPECT_EQ(idsOf(backend.saved.last().entries), QStringList({"first", "last"}));
            continue;
        }
        EXPECT_EQ(idsOf(ws()._entries()), c.ids);
        EXPECT_EQ(idsOf(backend.saved.last().entries), c.ids);
        if (!c.meanwhile) {
            // As it was: the same entry, not a new edit of it.
            EXPECT_EQ(ws().findEntry("middle"), middle);
            EXPECT_EQ(idsOf(ws()._filteredEntries()), QStringList({"last", "middle", "first"}));
        }
    }
}

// --- Adding ------------------------------------------------------------------------------------

TEST_F(WorkspaceEntriesTest, SendingMakesAnEntryOfTheActiveSpaceAndEmptiesTheComposer) {
    open(vaultWith({}));
    ws().setActiveSpace("notes");
    const VaultAttachment file{
        .id = "attachment-1-0", .name = "scan.png", .size = 3, .base64Data = "YWJj"};
    ws().attachments()->setPending({file});
    clock.set(localTime("2025-03-05T09:30:00.250"));
    send("  Заметка  \n\nвторая строка ");
    ASSERT_EQ(ws()._entries().size(), 1);
    const VaultEntry entry = ws()._entries().first();
    EXPECT_EQ(entry.space, "notes");
    EXPECT_EQ(entry.title, "Заметка");
    EXPECT_EQ(entry.attachments, QList<VaultAttachment>({file}));
    EXPECT_EQ(entry.id,
              "message-" +
                  QString::number(localTime("2025-03-05T09:30:00.250").microsecondsSinceEpoch()));
    EXPECT_TRUE(entry.updatedAt.isAfter(localTime("2025-03-05T09:30:00.250")));
    EXPECT_EQ(ws().vault().updatedAt, entry.updatedAt);
    EXPECT_EQ(ws().composer()->text(), "");
    EXPECT_TRUE(ws().attachments()->pending().isEmpty());
}

TEST_F(WorkspaceEntriesTest, SendingNothingKeepsTheComposerText) {
    open(vaultWith({}));
    send("  \n \t ");
    EXPECT_TRUE(ws()._entries().isEmpty());
    EXPECT_EQ(ws().composer()->text(), "  \n \t ");
    EXPECT_FALSE(ws().saver()->hasUnsavedChanges());
}

// --- Copying, snacks, the composer -------------------------------------------------------------

TEST_F(WorkspaceEntriesTest, CopyingPutsTheValueOnTheClipboardAsASecretAndClearsItLater) {
    open(vaultWith({}));
    ws().copyValue("s3cret line");
    EXPECT_EQ(clipboardService.content, "s3cret line");
    EXPECT_EQ(clipboardService.secretWrites, 1);
    EXPECT_EQ(log, QStringList({"snack:" + QString::fromUtf16(workspacemessages::copied)}));
    ASSERT_TRUE(eventually([&] { return clipboardService.clears == 1; }));
    EXPECT_EQ(clipboardService.content, "");
}

TEST_F(WorkspaceEntriesTest, TheComposerInsertsAtTheCaretOrOverTheSelection) {
    open(vaultWith({}));
    ComposerState& composer = *ws().composer();
    composer.setText("abcdef");
    EXPECT_EQ(composer.insert("😀", 2, 4), 4);
    EXPECT_EQ(composer.text(), "ab😀ef");
    EXPECT_EQ(composer.insert("!", -1, -1), 7);
    EXPECT_EQ(composer.text(), "ab😀ef!");
}

TEST_F(WorkspaceEntriesTest, ScrollPositionsAreKeptPerSpace) {
    open(vaultWith({}));
    ws().rememberScrollPosition("main", 12);
    ws().rememberScrollPosition("notes", 3);
    EXPECT_EQ(ws().scrollPosition("main"), 12);
    EXPECT_EQ(ws().scrollPosition("notes"), 3);
    EXPECT_EQ(ws().scrollPosition("other"), 0);
}

TEST_F(WorkspaceEntriesTest, ChatThreadsLeaveOutTheChatIdentity) {
    const Timestamp t = localTime("2025-01-02T10:00");
    open(vaultWith({messageEntry("system-chat-identity", "chats", "id", t),
                    messageEntry("thread-1", "chats", "Анна", t),
                    messageEntry("m", "main", "x", t)}));
    EXPECT_EQ(ws().chatThreadCount(), 1);
}

TEST_F(WorkspaceEntriesTest, AnEditorAnsweredAfterTheEndChangesNothing) {
    open(vaultWith({messageEntry("a", "main", "A", localTime("2025-01-02T10:00"))}));
    dialogs.answer = _entryFromMessageText("B", localTime("2025-01-02T10:00"),
                                           {.existing = ws()._entries().first()});
    ws().end();
    start(ws()._editEntry(ws()._entries().first()));
    EXPECT_EQ(ws()._entries().first().title, "A");
    EXPECT_FALSE(ws().saver()->hasUnsavedChanges());
}

}  // namespace
}  // namespace nimbral::test
