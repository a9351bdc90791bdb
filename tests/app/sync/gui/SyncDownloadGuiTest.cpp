// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The access screen's download from sync in a real window: the button, the sync dialog typed by
// keyboard, and the message once the vault is stored.
#include "app/access/QmlAccessDialogs.h"
#include "app/access/VaultSessionGate.h"
#include "app/sync/QmlSyncDialogs.h"
#include "app/sync/SyncMessages.h"
#include "core/sync/SyncEndpoint.h"
#include "support/fakes/FakeSyncApi.h"
#include "support/fakes/FakeSyncBackend.h"
#include "support/fakes/FakeVaultAccessBackend.h"
#include "support/gui/WindowFixture.h"
#include "support/gui/gui_test_window.h"

#include <QTest>

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

class SyncDownloadGuiTest : public WindowFixture {
protected:
    void SetUp() override {
        gate = std::make_unique<VaultSessionGate>(access, accessDialogs);
        gate->enableSync(AccessSyncServices{.api = api,
                                            .backend = core,
                                            .dialogs = syncDialogs,
                                            .endpoint = endpoint,
                                            .noticeDuration = std::chrono::hours(1)});
        gate->start();
        ASSERT_TRUE(waitUntil([&] { return !gate->loading(); }));
        showWindow(QStringLiteral("SessionGateView"),
                   {{QStringLiteral("gate"), QVariant::fromValue(gate.get())},
                    {QStringLiteral("dialogs"), QVariant::fromValue(&accessDialogs)},
                    {QStringLiteral("syncDialogs"), QVariant::fromValue(&syncDialogs)}},
                   QSize(900, 760));
    }
    void TearDown() override {
        syncDialogs.dismissAll();
        closeWindow();
        gate.reset();
    }

    FakeVaultAccessBackend access;
    QmlAccessDialogs accessDialogs;
    QmlSyncDialogs syncDialogs;
    FakeSyncApi api;
    FakeSyncBackend core;
    SyncEndpoint endpoint;
    std::unique_ptr<VaultSessionGate> gate;
};

TEST_F(SyncDownloadGuiTest, TheDownloadedVaultIsOfferedForUnlockingWithAMessage) {
    api.cloud = RemoteVault{.version = 2, .bundle = core.bundleOf(Vault::empty({}))};
    core.serverAddress = QStringLiteral("http://127.0.0.1:8787");
    // What the gate's next reading of the stored vault finds.
    access.hasVault = true;
    tap(QStringLiteral("downloadButton"));
    ASSERT_TRUE(waitForPopup(window(), "syncDialog", true));
    EXPECT_EQ(text(item("syncServerField")), "http://127.0.0.1:8787");
    enter(item("syncEmailField"), "anna@example.com");
    enter(item("syncPasswordField"), "sync-pass-1");
    // Enter in the password field connects.
    QTest::keyClick(&window(), Qt::Key_Return);
    ASSERT_TRUE(waitForPopup(window(), "syncDialog", false));
    ASSERT_TRUE(waitUntil([&] { return gate->hasLocalVault() && !gate->busy(); }));
    ASSERT_TRUE(core.account.has_value());
    EXPECT_EQ(core.account->email, "anna@example.com");

    QQuickItem& notice = item("noticeBar");
    ASSERT_TRUE(waitUntil([&] { return notice.isVisible(); }));
    EXPECT_EQ(text(item("noticeText")), QString::fromUtf16(syncmessages::downloaded));
    saveScreenshot(window(), QStringLiteral("sync-download-done"));
}

}  // namespace
}  // namespace nimbral::test
