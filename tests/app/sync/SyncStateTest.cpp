// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The sync flows' failure tables and timers over a scripted service and core; the flows against
// a real service are in SyncFlowTest.
#include "WorkspaceTestSupport.h"
#include "app/sync/ChatIdentityEntry.h"
#include "app/sync/SyncMessages.h"
#include "app/sync/SyncState.h"
#include "core/json/FormatException.h"
#include "core/storage/SecureKeyValueStore.h"
#include "core/sync/SyncApiException.h"
#include "core/sync/SyncEndpoint.h"
#include "support/VaultTestData.h"
#include "support/fakes/FakeSyncApi.h"
#include "support/fakes/FakeSyncBackend.h"
#include "support/fakes/FakeSyncDialogs.h"
#include "support/sync/AwaitTask.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

using std::chrono::milliseconds;

QString msg(const char16_t* text) {
    return QString::fromUtf16(text);
}

// Packs the error as a value, so that a table row can supply it and a flow can throw it later,
// inside a coroutine.
std::exception_ptr apiFailure(const char* error, int status) {
    return std::make_exception_ptr(SyncApiException(QString::fromLatin1(error), status));
}

class SyncStateTest : public WorkspaceTest {
protected:
    AppDurations syncDurations() const {
        AppDurations d = durations(milliseconds(5));
        // Queued messages follow each other quickly.
        d.snackDuration = milliseconds(1);
        // An upload follows a save after 40 ms and the first pass comes after 10 ms, so the tests'
        // waits of 150 ms outlast both.
        d.autoUploadDelay = milliseconds(40);
        d.firstSyncDelay = milliseconds(10);
        // Periodic passes are started by hand.
        d.periodicCloudCheck = std::chrono::hours(1);
        return d;
    }

    void openSynced(const Vault& vault, bool withAccount = true) {
        open(vault, syncDurations());
        // The fake core's stored vault follows the workspace's saves.
        QObject::connect(workspace->saver(), &VaultSaver::saveFinished, workspace.get(),
                         [this](bool ok) {
                             if (ok) {
                                 core.localBundle = core.bundleOf(workspace->vault());
                             }
                         });
        core.localBundle = core.bundleOf(vault);
        core.syncedNonce.reset();
        if (withAccount) {
            core.account = SyncAccount{.email = "me@example.com", .session = api.session};
            core.syncedNonce =
                QString::fromStdString(core.localBundle->vault->at("nonce").get<std::string>());
            core.syncedKeyId = core.currentKeyId;
        }
        services =
            std::make_unique<SyncServices>(SyncServices{.api = api,
                                                        .backend = core,
                                                        .chatBackend = core,
                                                        .dialogs = syncDialogs,
                                                        .endpoint = endpoint,
                                                        .durations = syncDurations(),
                                                        .nowUtc = [this] { return utcNow; }});
        sync = std::make_unique<SyncState>(*workspace, services.get());
    }

    // Lets requests still held by the fake finish before the objects their coroutines use are
    // destroyed. Holding is switched off first, or a resumed flow that asks again would be held
    // once more.
    void TearDown() override {
        api.holdLatest = false;
        while (api.waiting > 0) {
            api.releaseLatest();
            QCoreApplication::processEvents();
        }
        // Goes before the workspace, to which it was given a reference.
        sync.reset();
        WorkspaceTest::TearDown();
    }

    // Blocks until the task ends while the event loop keeps turning, so timers and queued messages
    // still run meanwhile. An exception that leaves the task is thrown here and fails the test.
    void run(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

    // Every message shown so far, once the queue has shown all it holds.
    QStringList snacks() {
        if (workspace) {
            eventually([this] { return !workspace->snacks()->showing(); });
        }
        QStringList shown;
        for (const QString& event : log) {
            if (event.startsWith("snack:")) {
                // The prefix has six characters; the rest is the message.
                shown.append(event.mid(6));
            }
        }
        return shown;
    }

    // A cloud version newer than the account's, holding `vault`.
    void cloudHolds(const Vault& vault, qint64 version) {
        // The version is stored as given and not compared with the account's; one test passes an
        // equal version on purpose.
        api.cloud = RemoteVault{.version = version, .bundle = core.bundleOf(vault)};
    }

    FakeSyncApi api;
    FakeSyncBackend core;
    FakeSyncDialogs syncDialogs;
    SyncEndpoint endpoint;
    // A fixed clock in UTC, so that session expiry can be set to the exact minute. The services
    // read this member on each call.
    Timestamp utcNow = Timestamp::fromMicrosecondsSinceEpoch(3'900'000'000'000'000, true);
    std::unique_ptr<SyncServices> services;
    // Declared after the services and fakes it uses, so it is destroyed before them.
    std::unique_ptr<SyncState> sync;
};

// --- What a user's sync action shows for each failure -------------------------------------------

struct ActionFailure {
    const char* name;
    // A function, so that the error is created when the test runs and not while the table is
    // built.
    std::function<std::exception_ptr()> failure;
    const char16_t* message;
    // Followed by the code and a full stop.
    QString code;
    // Also tells whether the periodic timer must be gone, as the two are expected to go together.
    bool accountDropped;
};

// The fixture already derives from the test base class, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class SyncActionFailureTest : public SyncStateTest,
                              public ::testing::WithParamInterface<ActionFailure> {};

TEST_P(SyncActionFailureTest, ShowsItsMessageAndDropsTheAccountOnlyForARejectedSession) {
    const ActionFailure& row = GetParam();
    openSynced(vaultWith({}));
    // Gives the row a running timer, without which a stopped one could not be told from one that
    // was not started.
    sync->_startAutoSync();
    const std::exception_ptr failure = row.failure();
    run(sync->_runSyncAction([failure]() -> QCoro::Task<> {
        std::rethrow_exception(failure);
        // Not reached, but it makes the lambda a coroutine: the error is then stored in the task
        // and surfaces where the action is awaited, as with a real request.
        co_return;
    }));
    // The row otherCode gives the message followed by "HTTP_502.", while a row without a code
    // expects the bare message.
    const QString expected =
        row.code.isEmpty() ? msg(row.message) : msg(row.message) + row.code + QLatin1Char('.');
    EXPECT_EQ(snacks(), QStringList({expected}));
    EXPECT_EQ(!core.account.has_value(), row.accountDropped);
    EXPECT_EQ(sync->autoSyncTimer() == nullptr, row.accountDropped);
    // The button must be usable again after a failure too, or the user could not retry.
    EXPECT_FALSE(sync->syncing());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SyncActionFailureTest,
    ::testing::Values(
        // The rows are tested in order: a code wins over the status.
        ActionFailure{"conflict",
                      [] { return apiFailure("VERSION_CONFLICT", 409); },
                      syncmessages::actionVersionConflict,
                      {},
                      false},
        ActionFailure{"conflictWith401",
                      [] { return apiFailure("VERSION_CONFLICT", 401); },
                      syncmessages::actionVersionConflict,
                      {},
                      false},
        ActionFailure{"notConfigured",
                      [] { return apiFailure("SYNC_NOT_CONFIGURED", 401); },
                      syncmessages::actionNotConfigured,
                      {},
                      false},
        ActionFailure{"unauthorized",
                      [] { return apiFailure("UNAUTHORIZED", 403); },
                      syncmessages::actionSessionExpired,
                      {},
                      true},
        ActionFailure{"anyCodeWith401",
                      [] { return apiFailure("TOKEN_REVOKED", 401); },
                      syncmessages::actionSessionExpired,
                      {},
                      true},
        ActionFailure{"otherCode", [] { return apiFailure("HTTP_502", 502); },
                      syncmessages::actionFailedWithCode, "HTTP_502", false},
        // A mistyped sync password at reconnect is not a dead session.
        ActionFailure{"invalidCredentials", [] { return apiFailure("INVALID_CREDENTIALS", 401); },
                      syncmessages::actionFailedWithCode, "INVALID_CREDENTIALS", false},
        ActionFailure{"timeout",
                      [] { return std::make_exception_ptr(SyncConnectionException("timeout")); },
                      syncmessages::actionFailed,
                      {},
                      false},
        ActionFailure{"badAnswer",
                      [] { return std::make_exception_ptr(FormatException("not an object")); },
                      syncmessages::actionFailed,
                      {},
                      false},
        // The keyring refused the account: the network is not to blame.
        ActionFailure{"keyringRefused",
                      [] { return std::make_exception_ptr(SecureStorageException("dismissed")); },
                      syncmessages::actionKeyringRefused,
                      {},
                      false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- What an automatic pass shows for each failure ----------------------------------------------

struct AutoFailure {
    const char* name;
    std::function<std::exception_ptr()> failure;
    // A silent pass, as a timer starts it, keeps quiet about failures that the next pass may get
    // over, but still reports the loss of the account.
    bool silent;
    // Empty: nothing shown.
    QString message;
    bool accountDropped;
};

class AutoSyncFailureTest : public SyncStateTest,
                            public ::testing::WithParamInterface<AutoFailure> {};

TEST_P(AutoSyncFailureTest, ReportsOnlyWhatItsKindOfPassReports) {
    const AutoFailure& row = GetParam();
    openSynced(vaultWith({}));
    sync->_startAutoSync();
    // The pass asks for the cloud's version before it uploads, so failing that request must leave
    // the cloud untouched.
    api.failures.insert("latestVaultVersion", row.failure());
    // The second argument asks for an upload, which makes the empty upload list below meaningful.
    run(sync->_runAutoSync(row.silent, true));
    EXPECT_EQ(snacks(), row.message.isEmpty() ? QStringList() : QStringList({row.message}));
    EXPECT_EQ(!core.account.has_value(), row.accountDropped);
    EXPECT_EQ(sync->autoSyncTimer() == nullptr, row.accountDropped);
    EXPECT_FALSE(sync->autoSyncing());
    EXPECT_TRUE(api.uploadedBases.isEmpty());
}

// SYNC_NOT_CONFIGURED ends the account here, although a user's action with the same code keeps it.
// Conflicts, other codes and lost connections leave the account and the timer in place, so a later
// pass can try again.
INSTANTIATE_TEST_SUITE_P(
    Rows, AutoSyncFailureTest,
    ::testing::Values(
        AutoFailure{"rejectedWhileSilent", [] { return apiFailure("UNAUTHORIZED", 401); }, true,
                    msg(syncmessages::autoSessionExpired), true},
        AutoFailure{"notConfiguredWhileSilent",
                    [] { return apiFailure("SYNC_NOT_CONFIGURED", 400); }, true,
                    msg(syncmessages::autoSessionExpired), true},
        AutoFailure{"conflict", [] { return apiFailure("VERSION_CONFLICT", 409); }, false,
                    msg(syncmessages::autoVersionConflict), false},
        AutoFailure{"conflictWhileSilent",
                    [] { return apiFailure("VERSION_CONFLICT", 409); },
                    true,
                    {},
                    false},
        AutoFailure{"otherCode", [] { return apiFailure("HTTP_500", 500); }, false,
                    msg(syncmessages::autoFailedWithCode) + "HTTP_500.", false},
        AutoFailure{
            "otherCodeWhileSilent", [] { return apiFailure("HTTP_500", 500); }, true, {}, false},
        AutoFailure{"lostConnection",
                    [] { return std::make_exception_ptr(SyncConnectionException("refused")); },
                    false, msg(syncmessages::autoFailed), false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Automatic passes ---------------------------------------------------------------------------

TEST_F(SyncStateTest, WithoutAnAccountTimersAndUploadsDoNothing) {
    openSynced(vaultWith({}), false);
    sync->start();
    send("запись");
    ASSERT_TRUE(eventually([&] { return backend.saved.size() == 1; }));
    // The first pass and the upload after the save have both come and gone.
    QTest::qWait(150);
    // Looking at the calls, and not just the uploads, shows that not even the version was asked
    // for.
    EXPECT_TRUE(api.calls.isEmpty());
    EXPECT_TRUE(snacks().isEmpty());
}

TEST_F(SyncStateTest, TwoSavesInABurstGiveOneUploadAfterTheLast) {
    openSynced(vaultWith({}));
    send("один");
    ASSERT_TRUE(eventually([&] { return backend.saved.size() == 1; }));
    // Has to be saved within the 40 ms after the first save, so that it restarts the wait; a
    // slower second save would give two uploads.
    send("два");
    ASSERT_TRUE(eventually([&] { return api.uploadedBases.size() == 1; }));
    // Leaves time for a surplus second upload to show itself.
    QTest::qWait(150);
    // The single upload builds on version 0 and makes version 1, which the account then stores as
    // the base for the next.
    EXPECT_EQ(api.uploadedBases, QList<qint64>({0}));
    EXPECT_EQ(core.vaultOf(api.uploaded.last()).entries.size(), 2);
    EXPECT_EQ(core.account->session.vaultVersion, 1);
    EXPECT_TRUE(snacks().isEmpty());
}

TEST_F(SyncStateTest, AnUploadRunUsesTheStoredVersionAsBaseWhenTheCloudHasNoNewer) {
    struct Row {
        std::optional<qint64> cloudVersion;
        qint64 storedVersion;
        // The last exchange was made under the open vault's key (else under another one, or
        // not known: the vault was imported or made anew since).
        bool syncedUnderThisKey;
    };
    for (const Row& row : {Row{std::nullopt, 0, true}, Row{3, 3, true}, Row{3, 3, false}}) {
        SCOPED_TRACE(testing::Message() << row.storedVersion << " " << row.syncedUnderThisKey);
        sync.reset();
        workspace.reset();
        api.reset();
        core.calls.clear();
        openSynced(vaultWith({}));
        core.account->session.vaultVersion = row.storedVersion;
        if (!row.syncedUnderThisKey) {
            core.syncedKeyId = "key-0";
        }
        if (row.cloudVersion) {
            cloudHolds(vaultWith({}), *row.cloudVersion);
        }
        run(sync->_runAutoSync(true, true));
        EXPECT_EQ(api.uploadedBases, QList<qint64>({row.storedVersion}));
        // A cloud version not known to be this vault is checked (its key only, once) before the
        // upload replaces it; one exchanged here under this key needs no download.
        const int checks = row.cloudVersion && !row.syncedUnderThisKey ? 1 : 0;
        EXPECT_EQ(api.calls.count("downloadLatestVault"), checks);
        EXPECT_EQ(core.calls.count("opensWithCurrentKey"), checks);
        EXPECT_FALSE(core.calls.contains("unlockEncryptedVaultWithCurrentKey"));
        run(sync->_runAutoSync(true, true));
        EXPECT_EQ(api.calls.count("downloadLatestVault"), checks);
    }
}

TEST_F(SyncStateTest, SessionsAreRefreshedOnlyWithinFiveMinutesOfExpiry) {
    struct Row {
        qint64 minutesLeft;
        bool refreshed;
    };
    for (const Row& row : {Row{4, true}, Row{6, false}}) {
        SCOPED_TRACE(row.minutesLeft);
        sync.reset();
        workspace.reset();
        api.reset();
        openSynced(vaultWith({}));
        // A minute is 60,000,000 microseconds, so 4 minutes left is 240,000,000 past the clock and
        // falls inside the five-minute limit, while 6 minutes falls outside.
        core.account->session.expiresAt = Timestamp::fromMicrosecondsSinceEpoch(
            utcNow.microsecondsSinceEpoch() + row.minutesLeft * 60'000'000, true);
        // A value other than the initial one, so that a refresh that overwrote the stored version
        // would be noticed.
        core.account->session.vaultVersion = 7;
        run(sync->_runAutoSync(true, false));
        EXPECT_EQ(api.calls.contains("refreshSession"), row.refreshed);
        EXPECT_EQ(core.account->session.token,
                  row.refreshed ? api.refreshedToken : api.session.token);
        // The refreshed session keeps the version the device knows.
        EXPECT_EQ(core.account->session.vaultVersion, 7);
    }
}

// Another device's sync is no reason to lock: a newer cloud version of this vault is merged
// into the open one in place. Only a cloud vault that this key does not open replaces the local
// one (kept beside it) and locks.
TEST_F(SyncStateTest, APeriodicCheckAppliesThisVaultsCloudVersionInPlaceAndReplacesOnlyAnother) {
    for (const bool anotherVault : {false, true}) {
        SCOPED_TRACE(anotherVault ? "another vault" : "this vault");
        sync.reset();
        workspace.reset();
        api.reset();
        log.clear();
        core.calls.clear();
        core.keptCopies.clear();
        openSynced(
            vaultWith({messageEntry("a", "main", "старая", localTime("2025-03-01T10:00:00"))}));
        const Vault cloud =
            vaultWith({messageEntry("b", "main", "облачная", localTime("2025-03-02T10:00:00"))});
        if (anotherVault) {
            api.cloud =
                RemoteVault{.version = 5,
                            .bundle = core.bundleOfAnotherVault(localTime("2025-03-02T10:00:00"))};
        } else {
            cloudHolds(cloud, 5);
        }
        run(sync->_runAutoSync(true, false));
        EXPECT_EQ(core.account->session.vaultVersion, 5);
        EXPECT_TRUE(api.uploadedBases.isEmpty());
        if (anotherVault) {
            EXPECT_EQ(*core.localBundle->vault, *api.cloud->bundle.vault);
            EXPECT_EQ(core.keptCopies.size(), 1);
            EXPECT_EQ(snacks(), QStringList({msg(syncmessages::cloudReplacedLocal)}));
            // Locked as the replacement starts; the message follows once it is stored.
            EXPECT_LT(log.indexOf("lock"),
                      log.indexOf("snack:" + msg(syncmessages::cloudReplacedLocal)));
            EXPECT_TRUE(ws().isEnded());
        } else {
            ASSERT_TRUE(eventually([&] { return !ws().saver()->hasUnsavedChanges(); }));
            EXPECT_EQ(idsOf(ws().vault().entries), QStringList({"b", "a"}));
            EXPECT_EQ(idsOf(core.vaultOf(*core.localBundle).entries), QStringList({"b", "a"}));
            EXPECT_EQ(snacks(), QStringList({msg(syncmessages::updatedFromOtherDevice)}));
            EXPECT_FALSE(log.contains("lock"));
            EXPECT_FALSE(ws().isEnded());
            EXPECT_TRUE(core.keptCopies.isEmpty());
            // Nothing of this device is left to send: the stored merge counts as exchanged.
            EXPECT_EQ(
                core.syncedNonce,
                QString::fromStdString(core.localBundle->vault->at("nonce").get<std::string>()));
        }
    }
}

TEST_F(SyncStateTest, APeriodicCheckMergesAndUploadsEditsTheCloudHasNotSeen) {
    // Unsent edits: one saved after the last exchange with the cloud (also across a restart,
    // which the stored marker tells), and one still waiting for its save.
    for (const bool saveStillPending : {false, true}) {
        SCOPED_TRACE(saveStillPending);
        sync.reset();
        workspace.reset();
        api.reset();
        log.clear();
        openSynced(vaultWith({}));
        if (saveStillPending) {
            saveTimer().setInterval(std::chrono::hours(1));
            send("моя правка");
        } else {
            send("моя правка");
            ASSERT_TRUE(eventually([&] { return !ws().saver()->hasUnsavedChanges(); }));
            // The upload after the save never happened (the app was closed first).
            sync.reset();
            sync = std::make_unique<SyncState>(*workspace, services.get());
        }
        cloudHolds(
            vaultWith({messageEntry("b", "main", "облачная", localTime("2025-03-02T10:00:00"))}),
            5);
        run(sync->_runAutoSync(true, false));
        EXPECT_FALSE(log.contains("lock"));
        EXPECT_EQ(snacks(), QStringList({msg(syncmessages::updatedFromOtherDevice)}));
        ASSERT_EQ(api.uploadedBases, QList<qint64>({5}));
        const Vault uploaded = core.vaultOf(api.uploaded.last());
        EXPECT_EQ(uploaded.entries.size(), 2);
        EXPECT_EQ(ws().vault().entries.size(), 2);
        EXPECT_EQ(core.account->session.vaultVersion, 6);
    }
}

// The save of every merge gets the cloud bundle's master package, so that the repository can keep
// a password changed on another device: from a periodic check and from a connect that merges.
TEST_F(SyncStateTest, AMergeHandsTheCloudsMasterPackageToItsSave) {
    for (const bool connect : {false, true}) {
        SCOPED_TRACE(connect ? "connect" : "periodic check");
        sync.reset();
        workspace.reset();
        api.reset();
        backend.mergedMasterPackages.clear();
        openSynced(vaultWith({}), !connect);
        cloudHolds(
            vaultWith({messageEntry("b", "main", "облачная", localTime("2025-03-02T10:00:00"))}),
            5);
        Json package = Json::object();
        package["nonce"] = "cloud's own";
        package["revision"] = 3;
        api.cloud->bundle.masterPackage = EncryptedVaultBundle::makeObject(package);
        if (connect) {
            syncDialogs.syncAnswer = SyncDialogResult{.action = SyncDialogAction::connect,
                                                      .serverAddress = "https://sync.example.org",
                                                      .email = "me@example.com",
                                                      .password = "secret",
                                                      .deviceName = "ПК"};
            run(sync->_openSyncDialog());
        } else {
            run(sync->_runAutoSync(true, false));
        }
        ASSERT_TRUE(eventually([&] { return !ws().saver()->hasUnsavedChanges(); }));
        EXPECT_TRUE(idsOf(ws().vault().entries).contains("b"));
        EXPECT_EQ(backend.mergedMasterPackages,
                  QStringList({QString::fromStdString(package.dump())}));
    }
}

TEST_F(SyncStateTest, SyncNowWhileATimerPassRunsOnlyStartsThePeriodicTimer) {
    openSynced(vaultWith({}));
    // Holds the timer's pass at its version request, so that the second pass starts while the
    // first is certainly unfinished.
    api.holdLatest = true;
    bool timerPassDone = false;
    // A named lambda, because a coroutine reaches its captures through the lambda object, which
    // therefore has to live until the pass is done.
    const auto timerPass = [this, &timerPassDone]() -> QCoro::Task<> {
        QCoro::Task<> pass = sync->_runAutoSync(true, false);
        co_await std::move(pass);
        timerPassDone = true;
    };
    QCoro::Task<> started = timerPass();
    ASSERT_TRUE(eventually([&] { return api.waiting == 1; }));
    syncDialogs.syncAnswer = SyncDialogResult{.action = SyncDialogAction::upload};
    // Returns although the first pass is still held, so the dialog's upload does not wait for it.
    run(sync->_openSyncDialog());
    EXPECT_NE(sync->autoSyncTimer(), nullptr);
    // One request in total: the second pass gave way before it contacted the service.
    EXPECT_EQ(api.calls.count("latestVaultVersion"), 1);
    api.holdLatest = false;
    api.releaseLatest();
    // The coroutine writes to a local variable, so it has to end before the test returns.
    ASSERT_TRUE(eventually([&] { return timerPassDone; }));
    // The upload asked for meanwhile is not handed over to the running pass, which was started
    // without one.
    EXPECT_TRUE(api.uploadedBases.isEmpty());
}

// --- Races between sync passes, edits, saves, locks and the account -----------------------------

// A pass that nobody awaits, as the timers start them.
QCoro::Task<> startPass(SyncState& sync, bool silent, bool uploadLocal, bool& done) {
    QCoro::Task<> pass = sync._runAutoSync(silent, uploadLocal);
    co_await std::move(pass);
    done = true;
}

// Whatever step of a periodic replace fails, nothing stays held: the open vault is either locked
// (its replacement has begun) or open and saving as before.
TEST_F(SyncStateTest, AFailureAnywhereInAPeriodicReplaceLeavesNoSaveHeld) {
    for (const char* failing :
         {"replaceEncryptedVaultKeepingCurrent", "writeAccount", "rememberSyncedVault"}) {
        SCOPED_TRACE(failing);
        sync.reset();
        workspace.reset();
        api.reset();
        log.clear();
        openSynced(vaultWith({}));
        api.cloud = RemoteVault{
            .version = 5, .bundle = core.bundleOfAnotherVault(localTime("2025-03-02T10:00:00"))};
        core.failures.insert(failing, std::make_exception_ptr(std::runtime_error("disk")));
        run(sync->_runAutoSync(true, false));
        EXPECT_NE(ws().saver()->state(), VaultSaver::State::held);
        EXPECT_TRUE(ws().isEnded());
        EXPECT_EQ(count("lock"), 1);
        core.failures.clear();
    }

    // The save before the replacement fails: nothing is replaced and the vault stays open; its
    // change is stored by the next save.
    sync.reset();
    workspace.reset();
    api.reset();
    log.clear();
    core.calls.clear();
    openSynced(vaultWith({}));
    saveTimer().setInterval(std::chrono::hours(1));
    send("несохранённое");
    api.cloud = RemoteVault{.version = 5,
                            .bundle = core.bundleOfAnotherVault(localTime("2025-03-02T10:00:00"))};
    backend.failures = 1;
    run(sync->_runAutoSync(true, false));
    EXPECT_FALSE(core.calls.contains("replaceEncryptedVaultKeepingCurrent"));
    EXPECT_FALSE(ws().isEnded());
    EXPECT_EQ(ws().saver()->state(), VaultSaver::State::failed);
    run(ws()._flushPendingLocalSave());
    EXPECT_EQ(ws().saver()->state(), VaultSaver::State::idle);
    EXPECT_EQ(titlesOf(backend.saved.last()), QStringList({"несохранённое"}));
}

// A lock asked for while a merge of the cloud's version waits happens once the merge is stored,
// with the edit made before it.
TEST_F(SyncStateTest, ALockAskedForDuringAMergeHappensAfterIt) {
    openSynced(vaultWith({}));
    saveTimer().setInterval(std::chrono::hours(1));
    cloudHolds(vaultWith({messageEntry("b", "main", "облачная", localTime("2025-03-02T10:00:00"))}),
               5);
    send("моя правка");
    core.answers.held.insert("unlockEncryptedVaultWithCurrentKey");
    bool passDone = false;
    QCoro::Task<> pass = startPass(*sync, true, true, passDone);
    ASSERT_TRUE(eventually(
        [&] { return core.answers.waiting("unlockEncryptedVaultWithCurrentKey") == 1; }));
    ws().lockAfterSave();
    core.answers.releaseAll();
    ASSERT_TRUE(eventually([&] { return count("lock") == 1; }));
    ASSERT_TRUE(eventually([&] { return passDone; }));
    EXPECT_EQ(count("lock"), 1);
    EXPECT_FALSE(ws().saver()->hasUnsavedChanges());
    EXPECT_TRUE(titlesOf(backend.saved.last()).contains("моя правка"));
}

// "Отключить" during a pass, or a reconnect, ends it: the pass writes no account back and
// uploads nothing, and the device stays disconnected.
TEST_F(SyncStateTest, ALogoutDuringAPassIsNotUndoneByIt) {
    openSynced(vaultWith({}));
    api.holdLatest = true;
    bool passDone = false;
    QCoro::Task<> pass = startPass(*sync, true, true, passDone);
    ASSERT_TRUE(eventually([&] { return api.waiting == 1; }));
    run(sync->_logout());
    ASSERT_FALSE(core.account.has_value());
    api.holdLatest = false;
    api.releaseLatest();
    ASSERT_TRUE(eventually([&] { return passDone; }));
    EXPECT_FALSE(core.account.has_value());
    EXPECT_TRUE(api.uploadedBases.isEmpty());
    EXPECT_EQ(sync->autoSyncTimer(), nullptr);
}

// An edit typed while the vault is stored before a cloud vault of another key replaces it is
// stored too: the copy of this vault kept beside the new one holds every edit.
TEST_F(SyncStateTest, AnEditMadeWhileAReplaceStoresTheVaultIsKept) {
    openSynced(vaultWith({}));
    saveTimer().setInterval(std::chrono::hours(1));
    send("первая");
    api.cloud = RemoteVault{.version = 5,
                            .bundle = core.bundleOfAnotherVault(localTime("2025-03-02T10:00:00"))};
    backend.hold = true;
    bool passDone = false;
    QCoro::Task<> pass = startPass(*sync, true, false, passDone);
    ASSERT_TRUE(eventually([&] { return backend.waiting == 1; }));
    send("вторая");
    backend.releaseAll();
    ASSERT_TRUE(eventually([&] { return passDone; }));
    EXPECT_EQ(count("lock"), 1);
    EXPECT_EQ(titlesOf(backend.saved.last()), QStringList({"первая", "вторая"}));
    // The replacement came after that save: the copy it kept is the stored vault with both.
    ASSERT_EQ(core.keptCopies.size(), 1);
    EXPECT_TRUE(log.indexOf("saved") < log.lastIndexOf("lock"));
}

// After a backup of another vault was imported here (or another vault was created while an
// account is stored), the next upload would replace every other device's vault: it is refused.
TEST_F(SyncStateTest, AnUploadOverACloudVaultOfAnotherKeyIsRefused) {
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent);
        sync.reset();
        workspace.reset();
        api.reset();
        log.clear();
        openSynced(vaultWith({}));
        core.account->session.vaultVersion = 3;
        // This device holds another vault now (a backup imported, a vault made anew): the last
        // exchange was under the key of the vault before.
        core.syncedKeyId = "key-of-the-vault-before";
        api.cloud = RemoteVault{
            .version = 3, .bundle = core.bundleOfAnotherVault(localTime("2025-03-02T10:00:00"))};
        run(sync->_runAutoSync(silent, true));
        EXPECT_TRUE(api.uploadedBases.isEmpty());
        EXPECT_EQ(api.cloud->version, 3);
        EXPECT_EQ(snacks(), QStringList({msg(syncmessages::otherVaultInCloud)}));
        EXPECT_EQ(core.account->session.vaultVersion, 3);
        EXPECT_FALSE(ws().isEnded());
    }
}

// Revoking and changing the sync password use the account as it is after their dialog: a
// session refreshed meanwhile is the one sent.
TEST_F(SyncStateTest, RevokeAndPasswordChangeReadTheAccountAfterTheirDialog) {
    openSynced(vaultWith({}));
    syncDialogs.confirmationAnswer = "sync-пароль";
    syncDialogs.newPasswordAnswer = "новый sync-пароль";
    for (const bool revoke : {true, false}) {
        SCOPED_TRACE(revoke ? "revoke" : "password change");
        const QString fresh = revoke ? "token-after-revoke-dialog" : "token-after-password-dialog";
        // The dialog is answered while a pass refreshes the session.
        syncDialogs.whileAsking = [&, fresh] { core.account->session.token = fresh; };
        run(revoke ? sync->_revokeOtherDevices() : sync->_changeSyncPassword());
        EXPECT_EQ(api.tokensUsed.value(revoke ? "revokeOtherDevices" : "changeSyncPassword"),
                  fresh);
        EXPECT_TRUE(core.account.has_value());
    }
}

// Two automatic passes started at the same moment are one pass.
TEST_F(SyncStateTest, TwoPassesStartedAtOnceAskAndUploadOnce) {
    openSynced(vaultWith({}));
    core.answers.held.insert("readAccount");
    bool firstDone = false;
    bool secondDone = false;
    QCoro::Task<> first = startPass(*sync, true, true, firstDone);
    QCoro::Task<> second = startPass(*sync, true, true, secondDone);
    core.answers.releaseAll();
    ASSERT_TRUE(eventually([&] { return firstDone && secondDone; }));
    EXPECT_EQ(api.calls.count("latestVaultVersion"), 1);
    EXPECT_EQ(api.uploadedBases.size(), 1);
}

// A device that lost the marker of what it last exchanged with the cloud (an old install, a
// store that was reset) merges a newer cloud version; it never replaces the open vault by it.
TEST_F(SyncStateTest, WithoutTheSyncedMarkerAPeriodicPassMergesAndNeverReplaces) {
    openSynced(vaultWith({messageEntry("a", "main", "моя", localTime("2025-03-01T10:00:00"))}));
    core.syncedNonce.reset();
    cloudHolds(vaultWith({messageEntry("b", "main", "облачная", localTime("2025-03-02T10:00:00"))}),
               5);
    run(sync->_runAutoSync(true, false));
    EXPECT_FALSE(core.calls.contains("replaceEncryptedVaultKeepingCurrent"));
    EXPECT_FALSE(core.calls.contains("replaceEncryptedVault"));
    EXPECT_FALSE(ws().isEnded());
    EXPECT_EQ(idsOf(ws().vault().entries), QStringList({"b", "a"}));
    // What this device had is sent along.
    ASSERT_EQ(api.uploadedBases, QList<qint64>({5}));
    EXPECT_EQ(idsOf(core.vaultOf(api.uploaded.last()).entries), QStringList({"b", "a"}));
}

// --- The dialog's actions -----------------------------------------------------------------------

TEST_F(SyncStateTest, AConnectToAnAddressInTheClearIsRefusedBeforeAnyRequest) {
    openSynced(vaultWith({}), false);
    // In turn: plain http to another host, a wrong scheme even though the host is this machine, a
    // missing scheme, and nothing at all.
    for (const char* address :
         {"http://sync.example.com", "ftp://127.0.0.1", "sync.example.com", ""}) {
        SCOPED_TRACE(address);
        // Messages gather in the log, and each address is expected to give exactly one.
        log.clear();
        syncDialogs.syncAnswer = SyncDialogResult{.action = SyncDialogAction::connect,
                                                  .serverAddress = address,
                                                  .email = "me@example.com",
                                                  .password = "secret",
                                                  .deviceName = "ПК"};
        run(sync->_openSyncDialog());
        EXPECT_EQ(snacks(), QStringList({msg(syncmessages::badServerAddress)}));
    }
    // Checked after the loop, and the fake is not reset in it, so this covers every address.
    EXPECT_TRUE(api.calls.isEmpty());
    EXPECT_FALSE(core.account.has_value());
}

TEST_F(SyncStateTest, TheDialogIsPrefilledWithTheStoredAddress) {
    openSynced(vaultWith({}), false);
    core.serverAddress = "https://vault.example.org";
    run(sync->_openSyncDialog());
    ASSERT_EQ(syncDialogs.syncAsked.size(), 1);
    // The dialog gets the account, if there is one, and the address separately; the address is
    // filled in even when no account is stored.
    EXPECT_FALSE(syncDialogs.syncAsked[0].first.has_value());
    EXPECT_EQ(syncDialogs.syncAsked[0].second, "https://vault.example.org");
}

// A connect whose account the keyring refuses to keep says so: the service was reached, and
// "check the internet" would send the user the wrong way.
TEST_F(SyncStateTest, AConnectThatTheKeyringRefusesSaysSoInsteadOfBlamingTheNetwork) {
    openSynced(vaultWith({}));
    core.failures.insert(QStringLiteral("writeAccount"),
                         std::make_exception_ptr(SecureStorageException("prompt dismissed")));
    syncDialogs.syncAnswer = SyncDialogResult{.action = SyncDialogAction::connect,
                                              .serverAddress = "https://new.example.org",
                                              .email = "me@example.com",
                                              .password = "secret",
                                              .deviceName = "ПК"};
    run(sync->_openSyncDialog());
    EXPECT_EQ(snacks(), QStringList({msg(syncmessages::actionKeyringRefused)}));
    EXPECT_FALSE(sync->syncing());
}

// A connect goes to the address the user typed, and only there; the app's address and the
// stored one change once the new account is stored. A connect that fails on the way leaves the
// stored account's token going to the address it came from.
TEST_F(SyncStateTest, AConnectUsesTheTypedAddressAndMovesTheAppThereOnlyOnceConnected) {
    const SyncServerAddress previous = *SyncServerAddress::parse("https://old.example.org");
    for (const char* failing : {"connect", "downloadLatestVault", "uploadVault", ""}) {
        SCOPED_TRACE(failing);
        sync.reset();
        workspace.reset();
        api.reset();
        log.clear();
        openSynced(vaultWith({}));
        endpoint.setAddress(previous);
        core.serverAddress = previous.text();
        if (*failing != '\0') {
            api.failures.insert(failing, apiFailure("SERVER_ERROR", 500));
        }
        syncDialogs.syncAnswer = SyncDialogResult{.action = SyncDialogAction::connect,
                                                  .serverAddress = "https://new.example.org",
                                                  .email = "me@example.com",
                                                  .password = "secret",
                                                  .deviceName = "ПК"};
        run(sync->_openSyncDialog());
        // Every call of the connect went to the typed address.
        EXPECT_FALSE(api.addressesUsed.isEmpty());
        EXPECT_EQ(api.addressesUsed.count("https://new.example.org"), api.addressesUsed.size());
        const bool connected = *failing == '\0';
        EXPECT_EQ(endpoint.address()->text(),
                  connected ? "https://new.example.org" : previous.text());
        EXPECT_EQ(core.serverAddress, connected ? "https://new.example.org" : previous.text());
    }
}

// "Отключить" forgets the account first, then signs the device out on the service with the
// session it had. Whatever the service answers (one from before the call does not know it), the
// logout is the same and says only that it is done.
TEST_F(SyncStateTest, LogoutForgetsTheAccountThenSignsTheDeviceOutOnTheService) {
    struct Case {
        const char* name;
        std::function<std::exception_ptr()> failure;
    };
    const Case cases[] = {
        {"signed out", [] { return std::exception_ptr(); }},
        {"a service without the call", [] { return apiFailure("NOT_FOUND", 404); }},
        {"a session that ended already", [] { return apiFailure("UNAUTHORIZED", 401); }},
        {"no answer", [] { return std::make_exception_ptr(SyncConnectionException("timeout")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sync.reset();
        workspace.reset();
        api.reset();
        log.clear();
        openSynced(vaultWith({}));
        const QString token = core.account->session.token;
        if (const std::exception_ptr failure = c.failure()) {
            api.failures.insert("logout", failure);
        }
        std::optional<bool> storedAtLogout;
        api.onLogout = [&] { storedAtLogout = core.account.has_value(); };
        sync->_startAutoSync();
        syncDialogs.syncAnswer = SyncDialogResult{.action = SyncDialogAction::logout};
        run(sync->_openSyncDialog());
        EXPECT_FALSE(core.account.has_value());
        EXPECT_EQ(sync->autoSyncTimer(), nullptr);
        EXPECT_EQ(api.calls, QStringList({"logout"}));
        EXPECT_EQ(storedAtLogout, std::optional<bool>(false));
        EXPECT_EQ(api.tokensUsed.value("logout"), token);
        EXPECT_EQ(snacks(), QStringList({msg(syncmessages::loggedOut)}));
        // Connecting again starts a new periodic timer.
        sync->_startAutoSync();
        EXPECT_NE(sync->autoSyncTimer(), nullptr);
    }
    api.onLogout = nullptr;
}

// Without a stored account there is no session to end: nothing goes to the service.
TEST_F(SyncStateTest, LogoutWithoutAStoredAccountCallsNoService) {
    openSynced(vaultWith({}), false);
    run(sync->_logout());
    EXPECT_TRUE(api.calls.isEmpty());
    EXPECT_EQ(snacks(), QStringList({msg(syncmessages::loggedOut)}));
}

TEST_F(SyncStateTest, RevokeAndPasswordChangeWithoutAnAccountOpenNoDialog) {
    openSynced(vaultWith({}), false);
    run(sync->_revokeOtherDevices());
    run(sync->_changeSyncPassword());
    // The account is checked before the dialog opens, so the user is not asked for a password that
    // could not be used.
    EXPECT_EQ(syncDialogs.confirmationAsked + syncDialogs.newPasswordAsked, 0);
    EXPECT_EQ(snacks(),
              QStringList({msg(syncmessages::signInFirst), msg(syncmessages::changeNeedsAccount)}));
}

TEST_F(SyncStateTest, RevokeIsConfirmedByAPasswordAndReportsTheCount) {
    openSynced(vaultWith({}));
    // A confirmation without a password ends the flow quietly: no request goes out, and the
    // message list below holds only what the second run shows.
    syncDialogs.confirmationAnswer = QString();
    run(sync->_revokeOtherDevices());
    EXPECT_FALSE(api.calls.contains("revokeOtherDevices"));

    syncDialogs.confirmationAnswer = "sync-pass";
    // The first device is the current one and the second is already revoked, so nothing is left to
    // revoke and the reported count is 0.
    api.devices = {
        TrustedDevice{.id = "d1", .name = "ПК", .current = true, .serverManaged = true},
        TrustedDevice{.id = "d2", .name = "Ноутбук", .revoked = true, .serverManaged = true}};
    run(sync->_revokeOtherDevices());
    EXPECT_EQ(snacks(), QStringList({msg(syncmessages::devicesRevoked) + "0."}));
    // The device list from the service is kept whole, including the revoked entry.
    EXPECT_EQ(sync->trustedDevices(), api.devices);
}

// The user's own chat key goes to the service (published, or sent with a connect) only when the
// vault's identity entry holds a public key that is its private key's own; an entry whose public
// half was swapped, or whose private key is no key, sends nothing and says why.
TEST_F(SyncStateTest, OnlyAPublicKeyOfTheIdentitysOwnPrivateKeyIsPublished) {
    struct Case {
        const char* name;
        // The vault's identity entry; none: the vault has none and one is made.
        std::optional<ChatIdentity> stored;
        bool matches;
    };
    const std::vector<Case> cases{
        {"matching pair", ChatIdentity{.publicKey = "public-own", .privateKey = "private-own"},
         true},
        {"made now", std::nullopt, true},
        {"public half swapped",
         ChatIdentity{.publicKey = "public-evil", .privateKey = "private-own"}, false},
        {"private key is no key", ChatIdentity{.publicKey = "public-own", .privateKey = "tampered"},
         false},
    };
    for (const bool connect : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (connect ? ", connect" : ", publish"));
            sync.reset();
            workspace.reset();
            api.reset();
            log.clear();
            QList<VaultEntry> entries;
            if (c.stored) {
                entries.append(chatIdentityEntry(*c.stored, utcNow));
            }
            openSynced(vaultWith(entries), !connect);
            if (connect) {
                syncDialogs.syncAnswer =
                    SyncDialogResult{.action = SyncDialogAction::connect,
                                     .serverAddress = "https://sync.example.org",
                                     .email = "me@example.com",
                                     .password = "secret",
                                     .deviceName = "ПК"};
                run(sync->_openSyncDialog());
            } else {
                // The flows that need the identity stop there.
                EXPECT_EQ(
                    failureOf<std::runtime_error>(sync->_ensureChatIdentity(true)).has_value(),
                    !c.matches);
            }
            EXPECT_EQ(api.calls.contains("updateChatPublicKey"), c.matches);
            EXPECT_EQ(api.calls.contains("connect"), connect && c.matches);
            const QStringList shown = snacks();
            EXPECT_EQ(shown.contains(msg(syncmessages::chatIdentityMismatch)), !c.matches);
            if (!connect) {
                EXPECT_EQ(shown.size(), c.matches ? 0 : 1);
            }
        }
    }
}

}  // namespace
}  // namespace nimbral::test
