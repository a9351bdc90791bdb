// The access screen's download from sync over a scripted service and core; the download from a
// real service is in SyncFlowTest.
#include "WorkspaceTestSupport.h"
#include "app/access/VaultSessionGate.h"
#include "app/sync/SyncMessages.h"
#include "core/json/FormatException.h"
#include "core/sync/SyncApiException.h"
#include "core/sync/SyncEndpoint.h"
#include "support/fakes/FakeAccessDialogs.h"
#include "support/fakes/FakeSyncApi.h"
#include "support/fakes/FakeSyncBackend.h"
#include "support/fakes/FakeSyncDialogs.h"
#include "support/fakes/FakeVaultAccessBackend.h"

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

QString msg(const char16_t* text) {
    return QString::fromUtf16(text);
}

class SyncDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        gate = std::make_unique<VaultSessionGate>(access, accessDialogs);
        gate->enableSync(AccessSyncServices{.api = api,
                                            .backend = core,
                                            .dialogs = dialogs,
                                            .endpoint = endpoint,
                                            .noticeDuration = std::chrono::milliseconds(30)});
        QCoro::waitFor(gate->_loadState());
        dialogs.syncAnswer = SyncDialogResult{.action = SyncDialogAction::connect,
                                              .serverAddress = "http://127.0.0.1:9",
                                              .email = "me@example.com",
                                              .password = " sync pass ",
                                              .deviceName = "Ноутбук"};
    }

    void cloudHolds(qint64 version) {
        api.cloud = RemoteVault{.version = version, .bundle = core.bundleOf(vaultWith({}))};
    }

    FakeVaultAccessBackend access;
    FakeAccessDialogs accessDialogs;
    FakeSyncApi api;
    FakeSyncBackend core;
    FakeSyncDialogs dialogs;
    SyncEndpoint endpoint;
    std::unique_ptr<VaultSessionGate> gate;
};

TEST_F(SyncDownloadTest, StoresTheCloudVaultAndTheAccountAndOffersToUnlockIt) {
    cloudHolds(4);
    // What the gate's next reading of the stored vault finds.
    access.hasVault = true;
    QCoro::waitFor(gate->_downloadVaultFromSync());
    ASSERT_TRUE(core.localBundle.has_value());
    EXPECT_EQ(*core.localBundle, api.cloud->bundle);
    ASSERT_TRUE(core.account.has_value());
    EXPECT_EQ(core.account->email, "me@example.com");
    EXPECT_EQ(core.account->session.vaultVersion, 4);
    EXPECT_EQ(core.serverAddress, "http://127.0.0.1:9");
    EXPECT_TRUE(gate->hasLocalVault());
    EXPECT_FALSE(gate->busy());
    EXPECT_FALSE(gate->hasErrorText());
    EXPECT_EQ(gate->noticeText(), msg(syncmessages::downloaded));
    // The message passes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return gate->noticeText().isEmpty(); }));
    EXPECT_EQ(dialogs.replaceAsked, 0);
}

TEST_F(SyncDownloadTest, FailuresSetTheErrorLineAndStoreNothing) {
    struct Row {
        const char* name;
        std::function<void()> script;
        QString errorLine;
    };
    const Row rows[] = {
        {"empty account", [] {}, msg(syncmessages::downloadEmpty)},
        {"wrong credentials",
         [this] {
             api.failures.insert(
                 "connect", std::make_exception_ptr(SyncApiException("INVALID_CREDENTIALS", 401)));
         },
         msg(syncmessages::downloadInvalidCredentials)},
        {"other code",
         [this] {
             cloudHolds(2);
             api.failures.insert("downloadLatestVault",
                                 std::make_exception_ptr(SyncApiException("HTTP_503", 503)));
         },
         msg(syncmessages::downloadFailedWithCode) + "HTTP_503."},
        {"no connection",
         [this] {
             api.failures.insert("connect",
                                 std::make_exception_ptr(SyncConnectionException("refused")));
         },
         msg(syncmessages::downloadFailed)},
        {"bad answer",
         [this] {
             api.failures.insert("connect",
                                 std::make_exception_ptr(FormatException("not an object")));
         },
         msg(syncmessages::downloadFailed)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        api.reset();
        row.script();
        QCoro::waitFor(gate->_downloadVaultFromSync());
        EXPECT_EQ(gate->errorTextOrEmpty(), row.errorLine);
        EXPECT_FALSE(gate->busy());
        EXPECT_FALSE(core.account.has_value());
        EXPECT_FALSE(core.localBundle.has_value());
    }
}

TEST_F(SyncDownloadTest, OnlyAConnectFromTheDialogDownloads) {
    cloudHolds(1);
    for (const SyncDialogAction action :
         {SyncDialogAction::changePassword, SyncDialogAction::upload, SyncDialogAction::logout}) {
        dialogs.syncAnswer->action = action;
        QCoro::waitFor(gate->_downloadVaultFromSync());
    }
    dialogs.syncAnswer.reset();
    QCoro::waitFor(gate->_downloadVaultFromSync());
    EXPECT_TRUE(api.calls.isEmpty());
    EXPECT_FALSE(gate->hasErrorText());
}

TEST_F(SyncDownloadTest, AnAddressInTheClearIsRefusedBeforeAnyRequest) {
    dialogs.syncAnswer->serverAddress = "http://sync.example.com";
    QCoro::waitFor(gate->_downloadVaultFromSync());
    EXPECT_EQ(gate->errorTextOrEmpty(), msg(syncmessages::badServerAddress));
    EXPECT_TRUE(api.calls.isEmpty());
}

TEST_F(SyncDownloadTest, AVaultAlreadyOnThisDeviceIsReplacedOnlyWhenTheUserAgreesAndIsKept) {
    cloudHolds(3);
    const EncryptedVaultBundle mine = core.bundleOf(vaultWith({}));
    for (const bool agree : {false, true}) {
        SCOPED_TRACE(agree);
        core.localBundle = mine;
        dialogs.replaceAnswer = agree;
        QCoro::waitFor(gate->_downloadVaultFromSync());
        EXPECT_EQ(*core.localBundle, agree ? api.cloud->bundle : mine);
        EXPECT_EQ(core.account.has_value(), agree);
        EXPECT_EQ(core.keptCopies.size(), agree ? 1 : 0);
        EXPECT_FALSE(gate->hasErrorText());
    }
    EXPECT_EQ(dialogs.replaceAsked, 2);
}

}  // namespace
}  // namespace nimbral::test
