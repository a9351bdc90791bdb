// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ChatsTestSupport.h"
#include "app/attachments/QmlFileDialogs.h"
#include "app/chats/QmlChatDialogs.h"
#include "app/home/VaultHomeState.h"
#include "app/workspace/QmlWorkspaceDialogs.h"
#include "support/gui/WindowFixture.h"

#include <QQuickItem>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace nimbral::test {
namespace {

// VaultHomePage in a real window over the open vault's own chat flows (no sync service: every
// contact is local) and the app's contact dialog presenter, answered by the test.
class ChatsSpaceTest : public WindowFixture {
protected:
    void show(const Vault& vault) {
        workspaceDialogs = std::make_unique<QmlWorkspaceDialogs>([this] { return clock(); });
        AppDurations durations;
        durations.localSaveDebounce = std::chrono::hours(1);
        home = std::make_unique<VaultHomeState>(vault,
                                                VaultWorkspaceServices{
                                                    .backend = backend,
                                                    .dialogs = *workspaceDialogs,
                                                    .clipboard = clipboard,
                                                    .files = fileDialogs,
                                                    .lock = [] {},
                                                    .durations = durations,
                                                    .now = [this] { return clock(); },
                                                },
                                                nullptr, nullptr, &chatDialogs);
        showWindow(QStringLiteral("VaultHomePage"),
                   {{QStringLiteral("home"), QVariant::fromValue(home.get())},
                    {QStringLiteral("dialogs"), QVariant::fromValue(workspaceDialogs.get())},
                    {QStringLiteral("fileDialogs"), QVariant::fromValue(&fileDialogs)}},
                   QSize(1100, 720));
    }
    void TearDown() override {
        closeWindow();
        chatDialogs.dismissAll();
        home.reset();
        backend.releaseAll();
    }
    QStringList names() { return texts(inViewOrder(visibleItems("chatThreadName"))); }

    FakeWorkspaceBackend backend;
    FakeClipboard clipboardService;
    CopiedValueGuard clipboard{clipboardService, std::chrono::hours(1)};
    FakeClock clock{localTime("2025-03-06T09:00:00")};
    QmlChatDialogs chatDialogs;
    QmlFileDialogs fileDialogs;
    std::unique_ptr<QmlWorkspaceDialogs> workspaceDialogs;
    std::unique_ptr<VaultHomeState> home;
};

TEST_F(ChatsSpaceTest, LeavingTheSpaceForgetsTheSelectionAndTheUnsentText) {
    show(vaultWith({chatThread("ann", "Анна", "ann@example.org", "2025-03-06T08:00:00"),
                    chatThread("bob", "Борис", "bob@example.org", "2025-03-05T08:00:00")}));
    home->workspace()->composer()->setText("запись");
    tap("spaceSegment-chats");
    EXPECT_EQ(names(), QStringList({"Анна", "Борис"}));
    EXPECT_EQ(text(item("chatContactName")), "Анна");
    EXPECT_EQ(text(item("composerField")), "");
    for (QQuickItem* tile : visibleItems("chatThreadTile")) {
        if (tile->property("name").toString() == "Борис") {
            tap(*tile);
        }
    }
    EXPECT_EQ(text(item("chatContactName")), "Борис");
    enter(item("composerField"), "черновик");
    saveScreenshot(window(), "chats-space-in-the-page");

    tap("spaceSegment-main");
    // The messenger's own text was never the chat's.
    EXPECT_EQ(text(item("composerField")), "запись");
    tap("spaceSegment-chats");
    EXPECT_EQ(text(item("chatContactName")), "Анна");
    EXPECT_EQ(text(item("composerField")), "");
}

TEST_F(ChatsSpaceTest, AddingAContactAsksTheAppsDialogAndShowsTheNewThread) {
    show(vaultWith({}));
    tap("spaceSegment-chats");
    QSignalSpy asked(&chatDialogs, &QmlChatDialogs::contactRequested);
    tap("addContactButton");
    ASSERT_EQ(asked.size(), 1);
    ASSERT_TRUE(chatDialogs.submitContact("", "vera@example.org"));
    ASSERT_TRUE(waitUntil([&] { return names() == QStringList({"vera@example.org"}); }));
    // The only thread is the one shown; the composer sends to it.
    EXPECT_EQ(text(item("chatContactName")), "vera@example.org");
    EXPECT_EQ(text(item("chatContactEmail")), "vera@example.org");
    enter(item("composerField"), "Привет");
    tap("sendButton");
    ASSERT_TRUE(waitUntil([&] { return visibleItems("chatMessageMine").size() == 1; }));
    EXPECT_EQ(texts(visibleItems("chatThreadSubtitle")), QStringList({"Привет"}));
}

}  // namespace
}  // namespace nimbral::test
