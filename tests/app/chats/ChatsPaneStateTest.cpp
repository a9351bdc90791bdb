// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ChatsTestSupport.h"
#include "app/chats/ChatsPaneState.h"

#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace nimbral::test {
namespace {

constexpr qreal wideWidth = 1000;
constexpr qreal narrowWidth = 500;

QString idOf(const std::optional<VaultEntry>& thread) {
    return thread ? thread->id : QStringLiteral("none");
}

// Three threads, newest first: ann (two messages), bob (none), cid (one).
Vault threeThreads() {
    return vaultWith({
        chatThread("bob", "Боб", "bob@example.org", "2025-03-05T10:00:00"),
        chatThread("ann", "Анна", "ann@example.org", "2025-03-06T08:00:00",
                   {{"me", "Привет", "2025-03-06T07:00:00Z"},
                    {"ann", "Привет!\nКак дела?", "2025-03-06T07:05:00Z"}}),
        chatThread("cid", "Сид", "", "2025-03-04T10:00:00", {{"me", "Ку", ""}}),
        // Not threads: another space, the chat identity.
        messageEntry("note", "notes", "Заметка", localTime("2025-03-07T10:00:00"), {"x"}),
        VaultEntry{.id = "system-chat-identity",
                   .space = "chats",
                   .title = "identity",
                   .updatedAt = localTime("2025-03-08T10:00:00")},
    });
}

class ChatsPaneStateTest : public ::testing::Test {
protected:
    void open(const Vault& vault, qreal width) {
        pane.reset();
        world = std::make_unique<ChatsWorld>(vault);
        pane = world->newPane(width);
    }
    void TearDown() override {
        pane.reset();
        world.reset();
    }
    FakeChatOperations& operations() { return world->operations; }

    std::unique_ptr<ChatsWorld> world;
    std::unique_ptr<ChatsPaneState> pane;
};

// --- Which thread shows -------------------------------------------------------------------------

struct SelectedCase {
    const char* name;
    QStringList threads;
    std::optional<QString> selectedId;
    bool fallback;
    QString expected;
};

TEST(SelectedChatThread, TheSelectedThreadElseTheFirstOnlyWithTheFallback) {
    const QList<SelectedCase> cases = {
        {"no threads", {}, std::nullopt, true, "none"},
        {"no threads, an id left over", {}, "a", true, "none"},
        {"selected", {"a", "b", "c"}, "b", false, "b"},
        {"selected, with the fallback", {"a", "b", "c"}, "c", true, "c"},
        {"the selected thread is gone, fallback", {"a", "b"}, "x", true, "a"},
        {"the selected thread is gone, no fallback", {"a", "b"}, "x", false, "none"},
        {"nothing selected, fallback", {"a", "b"}, std::nullopt, true, "a"},
        {"nothing selected, no fallback", {"a", "b"}, std::nullopt, false, "none"},
    };
    for (const SelectedCase& c : cases) {
        SCOPED_TRACE(c.name);
        QList<VaultEntry> threads;
        for (const QString& id : c.threads) {
            threads.append(chatThread(id, id, "", "2025-03-05T10:00:00"));
        }
        EXPECT_EQ(idOf(selectedChatThread(threads, c.selectedId, c.fallback)), c.expected);
    }
}

struct LayoutCase {
    const char* name;
    qreal width;
    bool withThreads;
    // Selected before looking; empty: none.
    QString select;
    bool wide;
    bool listShown;
    bool conversationShown;
    bool backShown;
    QString shownThread;
};

TEST_F(ChatsPaneStateTest, TheLayoutFollowsTheWidthAndTheSelection) {
    const QList<LayoutCase> cases = {
        {"wide, empty", 760, false, "", true, true, false, false, ""},
        {"narrow, empty", 759, false, "", false, true, false, false, ""},
        {"wide, nothing selected: the first thread", 760, true, "", true, true, true, false, "ann"},
        {"wide, selected", 1200, true, "cid", true, true, true, false, "cid"},
        {"narrow, nothing selected: the list alone", 759, true, "", false, true, false, false, ""},
        {"narrow, selected: the conversation with its back button", 400, true, "bob", false, false,
         true, true, "bob"},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.withThreads ? threeThreads() : vaultWith({}), c.width);
        if (!c.select.isEmpty()) {
            pane->selectThread(c.select);
        }
        EXPECT_EQ(pane->wide(), c.wide);
        EXPECT_EQ(pane->listShown(), c.listShown);
        EXPECT_EQ(pane->conversationShown(), c.conversationShown);
        EXPECT_EQ(pane->backShown(), c.backShown);
        EXPECT_EQ(pane->shownThreadId(), c.shownThread);
    }
}

TEST_F(ChatsPaneStateTest, NarrowSelectAndBackWideKeepsTheSelectionAcrossAResize) {
    open(threeThreads(), narrowWidth);
    QSignalSpy layout(pane.get(), &ChatsPaneState::layoutChanged);
    QSignalSpy shown(pane.get(), &ChatsPaneState::shownThreadChanged);
    pane->selectThread("cid");
    EXPECT_EQ(pane->shownThreadId(), "cid");
    EXPECT_EQ(pane->contactName(), "Сид");
    EXPECT_EQ(pane->contactEmail(), "email не указан");
    EXPECT_EQ(layout.size(), 1);
    EXPECT_EQ(shown.size(), 1);

    // Wider: the same thread beside the list, no back button.
    pane->setPaneWidth(wideWidth);
    EXPECT_TRUE(pane->listShown());
    EXPECT_FALSE(pane->backShown());
    EXPECT_EQ(pane->shownThreadId(), "cid");

    pane->setPaneWidth(narrowWidth);
    pane->back();
    EXPECT_EQ(pane->selectedId(), std::nullopt);
    EXPECT_TRUE(pane->listShown());
    EXPECT_FALSE(pane->conversationShown());
    EXPECT_EQ(pane->contactName(), "");
    // Wide again: with nothing selected, the first thread.
    pane->setPaneWidth(wideWidth);
    EXPECT_EQ(pane->shownThreadId(), "ann");
    EXPECT_EQ(pane->contactName(), "Анна");
    EXPECT_EQ(pane->contactEmail(), "ann@example.org");

    // An id that is no thread's changes nothing.
    pane->selectThread("note");
    EXPECT_EQ(pane->selectedId(), std::nullopt);
}

TEST_F(ChatsPaneStateTest, AGoneThreadFallsBackWhenWideAndReturnsToTheListWhenNarrow) {
    open(threeThreads(), wideWidth);
    pane->selectThread("bob");
    pane->deleteThread("bob");
    EXPECT_EQ(operations().calls, QStringList({"delete:bob"}));
    EXPECT_FALSE(world->workspace.findEntry("bob").has_value());
    EXPECT_EQ(pane->shownThreadId(), "ann");
    // The id survives: the thread coming back (a sync) shows it again.
    EXPECT_EQ(pane->selectedId(), "bob");
    world->workspace._saveEntry(chatThread("bob", "Боб", "bob@example.org", "2025-03-05T10:00:00"));
    EXPECT_EQ(pane->shownThreadId(), "bob");

    auto narrow = world->newPane(narrowWidth);
    narrow->selectThread("cid");
    ASSERT_TRUE(narrow->conversationShown());
    QSignalSpy layout(narrow.get(), &ChatsPaneState::layoutChanged);
    // Removed elsewhere (another pane, a sync): the narrow pane shows the list again.
    world->operations._deleteChatThread(world->thread("cid"));
    EXPECT_FALSE(narrow->conversationShown());
    EXPECT_TRUE(narrow->listShown());
    EXPECT_EQ(layout.size(), 1);
    // A tile of a thread that is gone deletes nothing.
    narrow->deleteThread("cid");
    EXPECT_EQ(operations().calls.count("delete:cid"), 1);
}

// --- Sending ------------------------------------------------------------------------------------

TEST_F(ChatsPaneStateTest, TheTextStaysAcrossThreadsAndGoesToTheThreadSelectedAtSend) {
    open(threeThreads(), wideWidth);
    pane->selectThread("bob");
    pane->composer()->setText("Встреча в 10");
    pane->selectThread("cid");
    EXPECT_EQ(pane->composer()->text(), "Встреча в 10");
    // The composer's own send (the send button, Ctrl+Enter).
    pane->composer()->send();
    EXPECT_EQ(operations().calls, QStringList({"send:cid:Встреча в 10"}));
    EXPECT_EQ(pane->composer()->text(), "");
    // The stored message is the newest of the conversation and the tile's subtitle.
    ASSERT_EQ(pane->messages()->count(), 2);
    EXPECT_EQ(pane->messages()->index(0).data(ChatMessageListModel::TextRole), "Встреча в 10");
    EXPECT_TRUE(pane->messages()->index(0).data(ChatMessageListModel::MineRole).toBool());
}

TEST_F(ChatsPaneStateTest, SendingClearsTheComposerEvenForBlankTextButNeedsAThread) {
    open(threeThreads(), narrowWidth);
    // Narrow, nothing selected: the first thread is the one sent to all the same.
    pane->composer()->setText("   ");
    pane->send();
    EXPECT_EQ(pane->composer()->text(), "");
    EXPECT_EQ(operations().calls, QStringList({"send:ann:   "}));
    EXPECT_EQ(world->thread("ann"), threeThreads().entries[1]);

    open(vaultWith({}), wideWidth);
    pane->composer()->setText("никому");
    pane->send();
    EXPECT_EQ(pane->composer()->text(), "никому");
    EXPECT_TRUE(operations().calls.isEmpty());
}

// A text too long to send stays in the composer to be shortened; the operation says why.
TEST_F(ChatsPaneStateTest, ATextTooLongToSendStaysInTheComposer) {
    open(threeThreads(), wideWidth);
    pane->selectThread("bob");
    const QString tooLong(70 * 1024, 'a');
    pane->composer()->setText(tooLong);
    pane->send();
    EXPECT_EQ(pane->composer()->text(), tooLong);
    EXPECT_EQ(operations().calls.size(), 1);
}

// --- Refreshing ---------------------------------------------------------------------------------

TEST_F(ChatsPaneStateTest, OneRefreshAtATimeShownNotSilentAndTheFlagClearsOnFailure) {
    open(threeThreads(), narrowWidth);
    operations().holdRefreshes = true;
    pane->refreshSelectedThread();
    pane->refreshSelectedThread();
    EXPECT_TRUE(pane->refreshing());
    // The fallback thread, with the refresh's own messages shown.
    EXPECT_EQ(operations().calls, QStringList({"refresh:ann:shown"}));
    EXPECT_EQ(operations().waiting, 1);

    operations().release();
    ASSERT_TRUE(eventually([&] { return !pane->refreshing(); }));
    pane->selectThread("bob");
    operations().refreshFailures = 1;
    pane->refreshSelectedThread();
    ASSERT_TRUE(eventually([&] { return operations().waiting == 1; }));
    operations().release();
    ASSERT_TRUE(eventually([&] { return !pane->refreshing(); }));
    EXPECT_EQ(operations().refreshFailures, 0);
    // Failed, and the next refresh starts all the same.
    operations().holdRefreshes = false;
    pane->refreshSelectedThread();
    EXPECT_EQ(operations().calls,
              QStringList({"refresh:ann:shown", "refresh:bob:shown", "refresh:bob:shown"}));
}

TEST_F(ChatsPaneStateTest, NoThreadNoRefreshAndAPaneGoneMidRefreshIsNoProblem) {
    open(vaultWith({}), wideWidth);
    pane->refreshSelectedThread();
    EXPECT_FALSE(pane->refreshing());
    EXPECT_TRUE(operations().calls.isEmpty());

    open(threeThreads(), wideWidth);
    operations().holdRefreshes = true;
    pane->refreshSelectedThread();
    QPointer<ChatsPaneState> gone(pane.get());
    pane.reset();
    operations().releaseAll();
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(operations().calls, QStringList({"refresh:ann:shown"}));
}

TEST_F(ChatsPaneStateTest, AddingAContactIsTheOperations) {
    open(vaultWith({}), wideWidth);
    pane->addContact();
    EXPECT_EQ(operations().calls, QStringList({"add"}));
}

}  // namespace
}  // namespace nimbral::test
