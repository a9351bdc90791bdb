// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "WorkspaceTestSupport.h"
#include "app/workspace/QmlWorkspaceDialogs.h"
#include "app/workspace/WorkspaceMessages.h"

#include <QSignalSpy>

namespace nimbral::test {
namespace {

TEST(QmlWorkspaceDialogsTest, TheEditorRefusesAnEmptyTextUntilAValidOneIsSaved) {
    FakeClock clock(localTime("2025-03-05T09:00:00"));
    QmlWorkspaceDialogs dialogs([&] { return clock(); });
    const VaultEntry entry =
        messageEntry("e1", "notes", "Почта", localTime("2025-01-01T10:00:00"), {"Почта", "логин"});
    std::optional<std::optional<VaultEntry>> result;
    const auto ask = [&]() -> QCoro::Task<> {
        QCoro::Task<std::optional<VaultEntry>> task = dialogs.editEntry(entry);
        result = co_await task;
    };
    QCoro::Task<> running = ask();
    EXPECT_TRUE(dialogs.editorOpen());
    EXPECT_EQ(dialogs.editorInitialText(), "Почта\nлогин");

    EXPECT_FALSE(dialogs.submitEditor("  \n "));
    EXPECT_EQ(dialogs.editorError(), QString::fromUtf16(workspacemessages::emptyMessage));
    EXPECT_TRUE(dialogs.editorOpen());
    EXPECT_FALSE(result);

    EXPECT_TRUE(dialogs.submitEditor("Банк\nновый"));
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->id, "e1");
    EXPECT_EQ((*result)->space, "notes");
    EXPECT_EQ((*result)->title, "Банк");
    EXPECT_FALSE(dialogs.editorOpen());
    EXPECT_EQ(dialogs.editorError(), "");
}

TEST(QmlWorkspaceDialogsTest, DismissingOrDestroyingTheEditorGivesNoResult) {
    const VaultEntry entry = messageEntry("e1", "main", "A", localTime("2025-01-01T10:00:00"));
    std::optional<std::optional<VaultEntry>> result;
    auto dialogs = std::make_unique<QmlWorkspaceDialogs>();
    const auto ask = [&]() -> QCoro::Task<> {
        QCoro::Task<std::optional<VaultEntry>> task = dialogs->editEntry(entry);
        result = co_await task;
    };
    QCoro::Task<> first = ask();
    dialogs->dismissEditor();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);

    result.reset();
    QCoro::Task<> second = ask();
    dialogs.reset();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
}

}  // namespace
}  // namespace nimbral::test
