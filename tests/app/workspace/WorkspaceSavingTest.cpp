// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "WorkspaceTestSupport.h"
#include "app/workspace/WorkspaceMessages.h"
#include "support/VaultTestData.h"

#include <QSignalSpy>

using namespace std::chrono_literals;

namespace nimbral::test {
namespace {

const QString saveFailedSnack = "snack:" + QString::fromUtf16(workspacemessages::saveFailed);

// Runs a task that the test does not wait for.
void start(QCoro::Task<> task) {
    Q_UNUSED(task);
}

using WorkspaceSavingTest = WorkspaceTest;

TEST_F(WorkspaceSavingTest, ABurstOfEditsGivesOneSaveWithAllOfThem) {
    open(vaultWith({}), durations(150ms));
    send("один");
    send("два");
    send("три");
    EXPECT_TRUE(backend.saved.isEmpty());
    ASSERT_TRUE(eventually([&] { return count("saved") == 1; }));
    EXPECT_EQ(titlesOf(backend.saved[0]), QStringList({"один", "два", "три"}));
    // Nothing else is pending: no second save follows.
    QTest::qWait(600);
    EXPECT_EQ(backend.saved.size(), 1);
    EXPECT_FALSE(ws().saver()->hasUnsavedChanges());
}

TEST_F(WorkspaceSavingTest, EveryChangeRestartsTheSaveTimer) {
    open(vaultWith({}));
    send("один");
    QTimer& timer = saveTimer();
    ASSERT_TRUE(timer.isActive());
    QTest::qWait(40);
    const int leftAfterFirst = timer.remainingTime();
    send("два");
    EXPECT_TRUE(timer.isActive());
    EXPECT_GT(timer.remainingTime(), leftAfterFirst);
    EXPECT_TRUE(backend.saved.isEmpty());
}

TEST_F(WorkspaceSavingTest, AnEditDuringASaveIsSavedNextAndTheOlderCopyNeverReplacesIt) {
    open(vaultWith({}), durations(40ms));
    backend.hold = true;
    send("один");
    ASSERT_TRUE(eventually([&] { return backend.waiting == 1; }));
    EXPECT_TRUE(ws().saver()->state() == VaultSaver::State::saving);
    send("два");

    // What the working copy holds the moment the first save ends.
    QStringList titlesAfterFirst;
    Timestamp updatedAfterFirst;
    QObject::connect(ws().saver(), &VaultSaver::saveFinished, &ws(), [&] {
        if (titlesAfterFirst.isEmpty()) {
            titlesAfterFirst = titlesOf(ws().vault());
            updatedAfterFirst = ws().vault().updatedAt;
        }
    });
    backend.hold = false;
    backend.release();

    ASSERT_TRUE(eventually([&] { return count("saved") == 2; }));
    EXPECT_EQ(titlesOf(backend.saved[0]), QStringList({"один"}));
    EXPECT_EQ(titlesOf(backend.saved[1]), QStringList({"один", "два"}));
    EXPECT_EQ(titlesAfterFirst, QStringList({"один", "два"}));
    EXPECT_EQ(updatedAfterFirst, backend.saved[1].updatedAt);
    // The second save's copy is the working copy's very content: it takes its place.
    EXPECT_EQ(ws().vault().updatedAt, backend.storedAt);
    EXPECT_EQ(titlesOf(ws().vault()), QStringList({"один", "два"}));
}

TEST_F(WorkspaceSavingTest, AStoreThatFailsOnceShowsOneSnackAndTheRetryStores) {
    open(vaultWith({}), durations(30ms));
    backend.failures = 1;
    send("один");
    ASSERT_TRUE(eventually([&] { return count("saved") == 1; }));
    EXPECT_EQ(log, QStringList({"save", "failed", saveFailedSnack, "save", "saved"}));
    EXPECT_EQ(titlesOf(backend.saved[1]), QStringList({"один"}));
    EXPECT_EQ(ws().vault().updatedAt, backend.storedAt);
    EXPECT_FALSE(ws().saver()->hasUnsavedChanges());
}

TEST_F(WorkspaceSavingTest, AFailingStoreIsRetriedWithoutLimitWhileTheVaultStaysEditable) {
    open(vaultWith({}), durations(20ms));
    backend.failures = 1000;
    send("один");
    ASSERT_TRUE(eventually([&] { return count("failed") >= 3; }));
    send("два");
    backend.failures = 0;
    ASSERT_TRUE(eventually([&] { return count("saved") == 1; }));
    EXPECT_EQ(titlesOf(backend.saved.last()), QStringList({"один", "два"}));
    // The repeated failure is one message on screen, not one per retry.
    EXPECT_EQ(count(saveFailedSnack), 1);
}

TEST_F(WorkspaceSavingTest, ALockStoresWhatWaitsFirstAndLocksOnceItIsStored) {
    struct Case {
        const char* name;
        QString edit;  // none: nothing waits to be saved
        int failures;  // of the store, before it works
        QStringList log;
        // How often the lock starts or stops waiting for a save; -1: not checked.
        int pendingChanges;
    };
    const std::vector<Case> cases = {
        {"nothing to save: at once", {}, 0, {"lock"}, -1},
        {"an edit just made", "один", 0, {"save", "saved", "lock"}, -1},
        // The vault stays open and shows the failure; the retry stores the edit, then it locks.
        {"a save that fails once",
         "один",
         1,
         {"save", "failed", saveFailedSnack, "save", "saved", "lock"},
         1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        log.clear();
        open(vaultWith({}), durations(30ms));
        backend.failures = row.failures;
        if (!row.edit.isEmpty()) {
            send(row.edit);
        }
        QSignalSpy pending(&ws(), &VaultWorkspace::lockPendingChanged);
        ws().lockAfterSave();
        if (row.edit.isEmpty()) {
            EXPECT_EQ(log, row.log);  // without waiting for anything
        }
        ASSERT_TRUE(eventually([&] { return count("lock") == 1; }));
        EXPECT_EQ(log, row.log);
        if (row.pendingChanges >= 0) {
            EXPECT_EQ(pending.count(), row.pendingChanges);
        }
        if (!row.edit.isEmpty()) {
            EXPECT_EQ(titlesOf(backend.saved.last()), QStringList({row.edit}));
        }
        TearDown();
    }
}

TEST_F(WorkspaceSavingTest, WhileTheStoreKeepsFailingTheVaultStaysOpen) {
    open(vaultWith({}), durations(20ms));
    backend.failures = 1000;
    send("один");
    ws().lockAfterSave();
    ASSERT_TRUE(eventually([&] { return count("failed") >= 3; }));
    EXPECT_EQ(count("lock"), 0);
    EXPECT_TRUE(ws().lockPending());
    // Still editable: an edit made now is stored before the lock.
    send("два");
    backend.failures = 0;
    ASSERT_TRUE(eventually([&] { return count("lock") == 1; }));
    EXPECT_EQ(log.mid(log.size() - 3), QStringList({"save", "saved", "lock"}));
    EXPECT_EQ(titlesOf(backend.saved.last()), QStringList({"один", "два"}));
}

TEST_F(WorkspaceSavingTest, ALockWaitingForAFailingSaveCanGoAheadWithoutItAfterAConfirmation) {
    struct Case {
        const char* name;
        bool confirm;
    };
    for (const Case& row : {Case{"confirmed", true}, Case{"cancelled", false}}) {
        SCOPED_TRACE(row.name);
        log.clear();
        dialogs.lockConfirmationsAsked = 0;
        dialogs.confirmLock = row.confirm;
        open(vaultWith({}), durations(20ms));
        backend.failures = 1000;
        send("один");
        ws().lockAfterSave();
        ASSERT_TRUE(eventually([&] { return count("failed") >= 1; }));
        ASSERT_TRUE(ws().lockPending());
        // The failure message stays as it is.
        EXPECT_EQ(count(saveFailedSnack), 1);

        ws().lockWithoutSaving();
        ASSERT_TRUE(eventually([&] { return dialogs.lockConfirmationsAsked == 1; }));
        if (row.confirm) {
            EXPECT_EQ(count("lock"), 1);
            EXPECT_TRUE(ws().isEnded());
            // Nothing is retried once the vault is locked.
            const int saves = count("save");
            QTest::qWait(100);
            EXPECT_EQ(count("save"), saves);
        } else {
            EXPECT_EQ(count("lock"), 0);
            EXPECT_FALSE(ws().isEnded());
            EXPECT_TRUE(ws().lockPending());
            // The retries go on, and the first one that stores the edit locks.
            backend.failures = 0;
            ASSERT_TRUE(eventually([&] { return count("lock") == 1; }));
            EXPECT_EQ(log.mid(log.size() - 3), QStringList({"save", "saved", "lock"}));
        }
        TearDown();
    }
}

TEST_F(WorkspaceSavingTest, LockingWithoutSavingIsOfferedOnlyWhileALockWaits) {
    open(vaultWith({}), durations(20ms));
    backend.failures = 1000;
    dialogs.confirmLock = true;
    send("один");
    ASSERT_TRUE(eventually([&] { return count("failed") >= 1; }));
    ws().lockWithoutSaving();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.lockConfirmationsAsked, 0);
    EXPECT_EQ(count("lock"), 0);
    EXPECT_FALSE(ws().isEnded());
}

TEST_F(WorkspaceSavingTest, AFlushWaitsForTheRunningSaveAndThenSavesTheRest) {
    open(vaultWith({}));
    backend.hold = true;
    send("один");
    bool firstDone = false;
    bool secondDone = false;
    const auto flush = [this](bool& done) -> QCoro::Task<> {
        QCoro::Task<> task = ws()._flushPendingLocalSave();
        co_await task;
        done = true;
    };
    start(flush(firstDone));
    ASSERT_EQ(backend.waiting, 1);
    send("два");
    start(flush(secondDone));
    // One save at a time: the second waits for the first.
    EXPECT_EQ(backend.saved.size(), 1);
    backend.release();
    ASSERT_TRUE(eventually([&] { return firstDone && backend.waiting == 1; }));
    EXPECT_FALSE(secondDone);
    EXPECT_EQ(titlesOf(backend.saved[1]), QStringList({"один", "два"}));
    backend.release();
    ASSERT_TRUE(eventually([&] { return secondDone; }));
    EXPECT_EQ(count("saved"), 2);
}

TEST_F(WorkspaceSavingTest, AWorkspaceGoneDuringASaveTouchesNothingAndTheSaveStillCompletes) {
    open(vaultWith({}));
    backend.hold = true;
    send("один");
    ws().lockAfterSave();
    ASSERT_EQ(backend.waiting, 1);
    workspace.reset();
    backend.hold = false;
    backend.release();
    ASSERT_TRUE(eventually([&] { return count("saved") == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(log, QStringList({"save", "saved"}));
}

TEST_F(WorkspaceSavingTest, TheEndStopsTheSaveTimer) {
    open(vaultWith({}), durations(30ms));
    send("один");
    ws().end();
    QTest::qWait(200);
    EXPECT_TRUE(backend.saved.isEmpty());
}

}  // namespace
}  // namespace nimbral::test
