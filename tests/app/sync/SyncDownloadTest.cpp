// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The access screen's download from sync over a scripted service and core; the download from a
// real service is in SyncEndToEndTest.
#include "WorkspaceTestSupport.h"
#include "app/access/VaultSessionGate.h"
#include "app/sync/SyncMessages.h"
#include "core/json/FormatException.h"
#include "core/storage/SecureKeyValueStore.h"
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

// An address as text, so that a failure reads as one.
std::string shown(const std::optional<QString>& address) {
    return address ? address->toStdString() : "none";
}
std::string shown(const SyncEndpoint& endpoint) {
    return endpoint.address() ? endpoint.address()->text().toStdString() : "none";
}

class SyncDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        startGate();
        dialogs.syncAnswer = SyncDialogResult{.action = SyncDialogAction::connect,
                                              .serverAddress = "http://127.0.0.1:9",
                                              .email = "me@example.com",
                                              .password = " sync pass ",
                                              .deviceName = "Ноутбук"};
    }

    // A gate in create mode, as on a device without a vault.
    void startGate() {
        access.hasVault = false;
        gate = std::make_unique<VaultSessionGate>(access, accessDialogs);
        gate->enableSync(AccessSyncServices{.api = api,
                                            .backend = core,
                                            .dialogs = dialogs,
                                            .endpoint = endpoint,
                                            .noticeDuration = std::chrono::milliseconds(30)});
        QCoro::waitFor(gate->_loadState());
    }

    // The service this device used before, and the address stored for it.
    void previouslyConnectedTo(const std::string& address) {
        const QString text = QString::fromStdString(address);
        endpoint.setAddress(*SyncServerAddress::parse(text));
        core.serverAddress = text;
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
    EXPECT_EQ(shown(core.serverAddress), "http://127.0.0.1:9");
    EXPECT_EQ(shown(endpoint), "http://127.0.0.1:9");
    // Both calls went to the typed address, not to the shared endpoint's.
    EXPECT_EQ(api.calls, (QStringList{"connect", "downloadLatestVault"}));
    EXPECT_EQ(api.addressesUsed, (QStringList{"http://127.0.0.1:9", "http://127.0.0.1:9"}));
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

TEST_F(SyncDownloadTest, AFailedSignInOrDownloadLeavesTheAddressInUseAndTheStoredOne) {
    const std::string before = "http://127.0.0.1:7";
    struct Row {
        const char* name;
        std::function<void()> script;
    };
    const Row rows[] = {
        {"wrong credentials",
         [this] {
             api.failures.insert(
                 "connect", std::make_exception_ptr(SyncApiException("INVALID_CREDENTIALS", 401)));
         }},
        {"no connection",
         [this] {
             api.failures.insert("connect",
                                 std::make_exception_ptr(SyncConnectionException("refused")));
         }},
        {"download refused",
         [this] {
             cloudHolds(2);
             api.failures.insert("downloadLatestVault",
                                 std::make_exception_ptr(SyncApiException("HTTP_503", 503)));
         }},
        {"empty account", [] {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        api.reset();
        previouslyConnectedTo(before);
        row.script();
        QCoro::waitFor(gate->_downloadVaultFromSync());
        EXPECT_TRUE(gate->hasErrorText());
        EXPECT_EQ(shown(endpoint), before);
        EXPECT_EQ(shown(core.serverAddress), before);
        // The attempt itself went to the typed address only.
        EXPECT_FALSE(api.addressesUsed.isEmpty());
        EXPECT_EQ(api.addressesUsed.count("http://127.0.0.1:9"), api.addressesUsed.size());
    }
}

TEST_F(SyncDownloadTest, AFailureAfterTheVaultIsStoredStillOffersToUnlockIt) {
    const std::string before = "http://127.0.0.1:7";
    const std::string typed = "http://127.0.0.1:9";
    struct Row {
        const char* failing;
        bool accountStored;
        // The address the app talks to afterwards, and the one stored for the next start.
        std::string inUse;
        std::string stored;
    };
    const Row rows[] = {
        {"writeAccount", false, before, before},
        {"writeServerAddress", true, typed, before},
        {"rememberSyncedVault", true, typed, typed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.failing);
        api.reset();
        core.account.reset();
        core.localBundle.reset();
        core.syncedNonce.reset();
        previouslyConnectedTo(before);
        startGate();
        cloudHolds(5);
        core.failures.insert(row.failing,
                             std::make_exception_ptr(SecureStorageException("keyring locked")));
        // What the gate's next reading of the stored vault finds.
        access.hasVault = true;
        QCoro::waitFor(gate->_downloadVaultFromSync());
        ASSERT_TRUE(core.localBundle.has_value());
        EXPECT_EQ(*core.localBundle, api.cloud->bundle);
        EXPECT_TRUE(gate->hasLocalVault());
        EXPECT_FALSE(gate->loading());
        EXPECT_FALSE(gate->busy());
        EXPECT_EQ(gate->errorTextOrEmpty(), msg(syncmessages::downloadFailed));
        EXPECT_TRUE(gate->noticeText().isEmpty());
        EXPECT_EQ(core.account.has_value(), row.accountStored);
        EXPECT_EQ(shown(endpoint), row.inUse);
        EXPECT_EQ(shown(core.serverAddress), row.stored);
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
