// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The open vault's top bar as a screen reader reads it while a sync runs and while it does not.

#include "WorkspaceTestSupport.h"
#include "app/home/VaultHomeState.h"
#include "app/workspace/QmlWorkspaceDialogs.h"
#include "support/gui/WindowFixture.h"

#include <QQuickItem>

#include <gtest/gtest.h>

#include <memory>

namespace nimbral::test {
namespace {

class TopBarReadingTest : public WindowFixture {
protected:
    TopBarReadingTest() {
        AppDurations durations;
        durations.localSaveDebounce = std::chrono::hours(1);
        durations.clipboardClear = std::chrono::hours(1);
        _clipboard =
            std::make_unique<CopiedValueGuard>(_clipboardService, durations.clipboardClear);
        _home = std::make_unique<VaultHomeState>(vaultWith({}),
                                                 VaultWorkspaceServices{.backend = backend,
                                                                        .dialogs = dialogs,
                                                                        .clipboard = *_clipboard,
                                                                        .lock = [] {},
                                                                        .durations = durations});
    }
    ~TopBarReadingTest() override {
        closeWindow();
        _home.reset();
    }
    void showBar(bool syncing) {
        showWindow(QStringLiteral("WorkspaceTopBar"),
                   {{QStringLiteral("workspace"), QVariant::fromValue(_home->workspace())},
                    {QStringLiteral("syncing"), syncing}},
                   QSize(900, 64));
    }

    FakeWorkspaceBackend backend;
    QmlWorkspaceDialogs dialogs;

private:
    FakeClipboard _clipboardService;
    std::unique_ptr<CopiedValueGuard> _clipboard;
    std::unique_ptr<VaultHomeState> _home;
};

// While a sync runs the sync button is disabled and its spinner reads as busy; the walk reads both
// states.
TEST_F(TopBarReadingTest, WhileASyncRunsTheButtonReadsAsDisabledAndItsSpinnerAsBusy) {
    for (const bool syncing : {false, true}) {
        SCOPED_TRACE(syncing ? "syncing" : "idle");
        expectReadable(
            [&] { showBar(syncing); }, {},
            {.screenshot = QStringLiteral("top-bar-reading-%1").arg(syncing ? "syncing" : "idle")});
        showBar(syncing);
        QQuickItem& sync = item(QStringLiteral("syncButton"));
        const AccessibleNode button = accessibleNode(sync);
        ASSERT_NE(button.node, nullptr);
        EXPECT_EQ(bool(button.node->state().disabled), syncing);
        if (syncing) {
            const AccessibleNode spinner =
                accessibleNode(item(QStringLiteral("syncBusyIndicator")));
            ASSERT_NE(spinner.node, nullptr);
            EXPECT_TRUE(spinner.node->state().busy);
        }
    }
}

}  // namespace
}  // namespace nimbral::test
