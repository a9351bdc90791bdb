// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Two devices of one user, each a whole app over its own vault file and secure store, syncing
// through a real sync service in this process, driven the way a user drives them: the dialogs
// are answered through the same presenter the windows use.
#include "SyncEndToEndDevice.h"
#include "WorkspaceTestSupport.h"
#include "app/home/VaultWorkspaceHost.h"
#include "app/shell/AppServices.h"
#include "app/shell/QuillboxApp.h"
#include "app/sync/SyncMessages.h"
#include "core/storage/SecureKeyValueStore.h"
#include "core/sync/SyncSessionStore.h"
#include "support/sync/LocalSyncService.h"

#include <QCoro/QCoroTask>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace nimbral::test {
namespace {

using std::chrono::milliseconds;

const QString masterPassword = QStringLiteral("мастер-пароль");

// One device of Anna's, with the sync checks it makes by itself every `periodicCheck`.
class Device : public SyncDevice {
public:
    Device(const QString& folder, milliseconds periodicCheck)
        : SyncDevice(folder, [periodicCheck](AppDurations& durations) {
              durations.periodicCloudCheck = periodicCheck;
          }) {}
    Device(const QString& folder, const std::function<void(AppDurations&)>& adjust,
           std::shared_ptr<SecureKeyValueStore> keyring = {})
        : SyncDevice(folder, adjust, std::move(keyring)) {}

    // Creates the vault when there is none yet, which asks for the password twice.
    void unlock(const QString& password = masterPassword) {
        gate().setMasterPassword(password);
        gate().setMasterPasswordConfirmation(password);
        gate().submit();
        ASSERT_TRUE(eventually([&] { return gate().vaultOpen() && host().workspace(); }));
    }
    // The latest version the service holds for the stored account, asked with its session.
    std::optional<qint64> cloudVersion(const QString& address) {
        const std::optional<SyncAccount> account = storedAccount();
        if (!account) {
            return std::nullopt;
        }
        const std::unique_ptr<SyncApi> api = syncApi(address);
        return QCoro::waitFor(api->latestVaultVersion(account->session));
    }
    // The entries of the main space, by id, as the device shows them.
    QList<VaultEntry> entries() {
        QList<VaultEntry> main;
        for (const VaultEntry& entry : workspace().vault().entries) {
            if (entry.space == QStringLiteral("main")) {
                main.append(entry);
            }
        }
        std::sort(main.begin(), main.end(),
                  [](const VaultEntry& a, const VaultEntry& b) { return a.id < b.id; });
        return main;
    }
    QStringList titles() {
        QStringList all;
        for (const VaultEntry& entry : entries()) {
            all.append(entry.title);
        }
        all.sort();
        return all;
    }
};

TEST(SyncEndToEndTest, TwoDevicesShareOneVaultAndARevokeEndsTheOther) {
    LocalSyncService service;
    const QString address = service.address().text();
    QTemporaryDir folderA;
    QTemporaryDir folderB;

    // A creates a vault and connects: the first upload.
    Device a(folderA.path(), milliseconds(150));
    a.gate().setMasterPassword(masterPassword);
    a.gate().setMasterPasswordConfirmation(masterPassword);
    a.gate().submit();
    ASSERT_TRUE(eventually([&] { return a.gate().vaultOpen() && a.host().workspace(); }));
    a.write("Почта\nanna@example.com\nпароль-1");
    a.openSyncDialog();
    a.answerSync(QmlSyncDialogs::Connect, address, "ПК A");
    ASSERT_TRUE(a.saw(msg(syncmessages::connectedUploaded)));

    // B downloads it on its access screen and opens it with the master password.
    Device b(folderB.path(), std::chrono::hours(1));
    ASSERT_FALSE(b.gate().hasLocalVault());
    b.gate().downloadFromSync();
    b.answerSync(QmlSyncDialogs::Connect, address, "Ноутбук B");
    ASSERT_TRUE(eventually([&] { return b.gate().hasLocalVault() && !b.gate().busy(); }));
    EXPECT_EQ(b.gate().noticeText(), msg(syncmessages::downloaded));
    b.unlock();
    ASSERT_EQ(b.titles(), QStringList({"Почта"}));

    // Meanwhile A writes an entry that it does not upload yet.
    a.write("Банк\nlogin\nпароль-2");

    // B edits the entry and syncs now.
    VaultEntry edited = b.entries().first();
    edited.title = QStringLiteral("Почта (новый пароль)");
    b.workspace()._saveEntry(edited);
    b.openSyncDialog();
    b.answerSync(QmlSyncDialogs::Upload, address, "Ноутбук B");
    ASSERT_TRUE(b.saw(msg(syncmessages::autoSynced)));

    // A, with its edit not yet uploaded, gets B's change from its periodic check without losing
    // its edit, and stays open.
    // The pass that merged has also uploaded once it is over.
    ASSERT_TRUE(eventually([&] {
        return a.titles() == QStringList({"Банк", "Почта (новый пароль)"}) &&
               !a.sync().autoSyncing();
    }));
    EXPECT_TRUE(a.gate().vaultOpen());
    EXPECT_FALSE(a.snacks.contains(msg(syncmessages::cloudReplacedLocal)));

    // B syncs again: it gets A's entry and uploads a newer version, which A, now without
    // changes of its own, applies in place: another device's sync is no reason to lock. Both
    // then hold the same entries.
    b.snacks.clear();
    b.openSyncDialog();
    b.answerSync(QmlSyncDialogs::Upload, address, "Ноутбук B");
    ASSERT_TRUE(b.saw(msg(syncmessages::autoSynced)));
    ASSERT_TRUE(a.saw(msg(syncmessages::updatedFromOtherDevice)));
    EXPECT_TRUE(a.gate().vaultOpen());
    EXPECT_FALSE(a.snacks.contains(msg(syncmessages::cloudReplacedLocal)));
    ASSERT_TRUE(eventually([&] { return b.entries() == a.entries(); }));

    // A revokes every other device; B's next sync ends its account.
    a.sync().revokeOtherDevices();
    ASSERT_TRUE(eventually([&] { return a.dialogs().confirmationOpen(); }));
    a.dialogs().submitConfirmation(syncPassword);
    ASSERT_TRUE(a.saw(msg(syncmessages::devicesRevoked) + "1."));
    b.openSyncDialog();
    b.answerSync(QmlSyncDialogs::Upload, address, "Ноутбук B");
    ASSERT_TRUE(b.saw(msg(syncmessages::autoSessionExpired)));
    b.openSyncDialog();
    ASSERT_TRUE(eventually([&] { return b.dialogs().syncOpen(); }));
    EXPECT_FALSE(b.dialogs().hasAccount());
    b.dialogs().dismissSync();

    // A's periodic check stops with its vault; a pass still talking to the service ends before
    // the apps go, so that no request is cut off with its flow suspended.
    a.gate().lockVault();
    ASSERT_TRUE(eventually([&] { return a.host().home() == nullptr; }));
    QTest::qWait(300);
}

TEST(SyncEndToEndTest, ReconnectingMergesAndTheSyncPasswordCanBeChanged) {
    LocalSyncService service;
    const QString address = service.address().text();
    QTemporaryDir folderA;
    QTemporaryDir folderC;

    Device a(folderA.path(), std::chrono::hours(1));
    a.gate().setMasterPassword(masterPassword);
    a.gate().setMasterPasswordConfirmation(masterPassword);
    a.gate().submit();
    ASSERT_TRUE(eventually([&] { return a.gate().vaultOpen() && a.host().workspace(); }));
    a.write("Первая");
    a.openSyncDialog();
    a.answerSync(QmlSyncDialogs::Connect, address, "ПК A");
    ASSERT_TRUE(a.saw(msg(syncmessages::connectedUploaded)));

    // Disconnecting tells the service nothing; connecting again merges with the cloud's vault.
    a.openSyncDialog();
    a.answerSync(QmlSyncDialogs::Logout, address, "ПК A");
    ASSERT_TRUE(a.saw(msg(syncmessages::loggedOut)));
    EXPECT_EQ(a.sync().autoSyncTimer(), nullptr);
    a.write("Вторая");
    a.openSyncDialog();
    a.answerSync(QmlSyncDialogs::Connect, address, "ПК A");
    ASSERT_TRUE(a.saw(msg(syncmessages::connectedMerged)));
    EXPECT_EQ(a.titles(), QStringList({"Вторая", "Первая"}));
    EXPECT_TRUE(eventually([&] { return a.sync().autoSyncTimer() != nullptr; }));

    // A new sync password from the dialog; the old one no longer signs in.
    a.openSyncDialog();
    a.answerSync(QmlSyncDialogs::ChangePassword, address, "ПК A");
    ASSERT_TRUE(eventually([&] { return a.dialogs().newPasswordOpen(); }));
    ASSERT_TRUE(a.dialogs().submitNewPassword("новый-пароль", "новый-пароль"));
    ASSERT_TRUE(a.saw(msg(syncmessages::passwordChanged)));

    // A device with a vault of its own cannot merge with this account's vault (another vault
    // key): the connect fails and stores no account.
    Device c(folderC.path(), std::chrono::hours(1));
    c.gate().setMasterPassword(QStringLiteral("другой-пароль"));
    c.gate().setMasterPasswordConfirmation(QStringLiteral("другой-пароль"));
    c.gate().submit();
    ASSERT_TRUE(eventually([&] { return c.gate().vaultOpen() && c.host().workspace(); }));
    c.openSyncDialog();
    ASSERT_TRUE(eventually([&] { return c.dialogs().syncOpen(); }));
    c.dialogs().submitSync(QmlSyncDialogs::Connect, address, email, syncPassword, "Чужой");
    ASSERT_TRUE(c.saw(msg(syncmessages::actionFailedWithCode) + "INVALID_CREDENTIALS."));
    c.openSyncDialog();
    ASSERT_TRUE(eventually([&] { return c.dialogs().syncOpen(); }));
    c.dialogs().submitSync(QmlSyncDialogs::Connect, address, email, "новый-пароль", "Чужой");
    ASSERT_TRUE(c.saw(msg(syncmessages::actionFailed)));
    c.openSyncDialog();
    ASSERT_TRUE(eventually([&] { return c.dialogs().syncOpen(); }));
    EXPECT_FALSE(c.dialogs().hasAccount());
    c.dialogs().dismissSync();
    EXPECT_EQ(c.titles(), QStringList());
}

// Without anything pressed: an edit reaches the service by the upload after its save, and a
// device that opens its vault gets the newer cloud version from its first pass.
TEST(SyncEndToEndTest, TheUploadAfterASaveAndTheFirstPassAfterOpeningRunByThemselves) {
    LocalSyncService service;
    const QString address = service.address().text();
    QTemporaryDir folderA;
    QTemporaryDir folderB;

    Device a(folderA.path(), uploadAndFirstPassRun);
    a.unlock();
    a.write("Почта");
    a.waitUntilSyncIsIdle();
    a.openSyncDialog();
    a.answerSync(QmlSyncDialogs::Connect, address, "ПК A");
    ASSERT_TRUE(a.saw(msg(syncmessages::connectedUploaded)));
    a.waitUntilSyncIsIdle();
    ASSERT_EQ(a.cloudVersion(address), 1);

    // B downloads version 1 and leaves its vault closed for now.
    Device b(folderB.path(), uploadAndFirstPassRun);
    b.gate().downloadFromSync();
    b.answerSync(QmlSyncDialogs::Connect, address, "Ноутбук B");
    ASSERT_TRUE(eventually([&] { return b.gate().hasLocalVault() && !b.gate().busy(); }));

    // A's edit is uploaded once, as one new version, and says nothing.
    a.snacks.clear();
    a.write("Банк");
    ASSERT_TRUE(eventually([&] { return a.cloudVersion(address) == 2; }));
    a.waitUntilSyncIsIdle();
    EXPECT_EQ(a.cloudVersion(address), 2);
    EXPECT_EQ(a.snacks, QStringList());

    // B opens its vault: its first pass applies version 2 in place. B has saved nothing of its
    // own, so no upload was scheduled: the first pass did it.
    b.unlock();
    ASSERT_TRUE(eventually([&] { return b.titles() == QStringList({"Банк", "Почта"}); }));
    b.waitUntilSyncIsIdle();
    EXPECT_EQ(b.sync().autoUploadTimer(), nullptr);
    EXPECT_NE(b.sync().autoSyncTimer(), nullptr);
    EXPECT_EQ(b.snacks, QStringList({msg(syncmessages::updatedFromOtherDevice)}));
    EXPECT_TRUE(b.gate().vaultOpen());

    // The first pass stored version 2 as B's base: B's own edit becomes version 3, not a
    // conflict; A, opening again, gets it from its first pass.
    b.write("Заметка");
    ASSERT_TRUE(eventually([&] { return b.cloudVersion(address) == 3; }));
    b.waitUntilSyncIsIdle();
    EXPECT_EQ(b.cloudVersion(address), 3);
    a.gate().lockVault();
    ASSERT_TRUE(eventually([&] { return a.host().home() == nullptr; }));
    a.unlock();
    ASSERT_TRUE(eventually([&] {
        return a.titles() == QStringList({"Банк", "Заметка", "Почта"});
    }));
    a.waitUntilSyncIsIdle();
    EXPECT_EQ(a.cloudVersion(address), 3);
    EXPECT_TRUE(a.gate().vaultOpen());
}

// A device whose vault file is lost while the platform's store keeps its sync account, and which
// then creates a vault of its own, holds a vault that the cloud's key does not open: its upload
// after an edit is refused and the cloud keeps this account's vault, which another device still
// downloads and syncs.
TEST(SyncEndToEndTest, AnotherVaultCreatedUnderAStoredAccountIsNotUploadedOverTheCloudVault) {
    LocalSyncService service;
    const QString address = service.address().text();
    QTemporaryDir folderA;
    QTemporaryDir folderB;

    auto a = std::make_unique<Device>(folderA.path(), uploadAndFirstPassRun);
    a->unlock();
    a->write("Почта");
    a->waitUntilSyncIsIdle();
    a->openSyncDialog();
    a->answerSync(QmlSyncDialogs::Connect, address, "ПК A");
    ASSERT_TRUE(a->saw(msg(syncmessages::connectedUploaded)));
    a->waitUntilSyncIsIdle();
    ASSERT_EQ(a->cloudVersion(address), 1);

    // The app ends, its vault file goes; started again, it offers a new vault, made with another
    // master password. The account is still stored.
    const std::shared_ptr<SecureKeyValueStore> keyring = a->keyring;
    a->gate().lockVault();
    a.reset();
    ASSERT_TRUE(QFile::remove(folderA.filePath(QStringLiteral("vault.json"))));
    a = std::make_unique<Device>(folderA.path(), uploadAndFirstPassRun, keyring);
    ASSERT_FALSE(a->gate().hasLocalVault());
    a->unlock(QStringLiteral("другой-пароль"));
    a->waitUntilSyncIsIdle();
    ASSERT_EQ(a->cloudVersion(address), 1);

    // Its edit: the upload after the save is refused and the cloud is not touched.
    a->snacks.clear();
    a->write("Чужая запись");
    EXPECT_TRUE(a->saw(msg(syncmessages::otherVaultInCloud)));
    a->waitUntilSyncIsIdle();
    EXPECT_EQ(a->cloudVersion(address), 1);
    EXPECT_TRUE(a->gate().vaultOpen());
    EXPECT_EQ(a->titles(), QStringList({"Чужая запись"}));

    // B downloads the cloud's vault: A's first one, as A uploaded it, and syncs it on.
    Device b(folderB.path(), uploadAndFirstPassRun);
    b.gate().downloadFromSync();
    b.answerSync(QmlSyncDialogs::Connect, address, "Ноутбук B");
    ASSERT_TRUE(eventually([&] { return b.gate().hasLocalVault() && !b.gate().busy(); }));
    EXPECT_EQ(b.gate().noticeText(), msg(syncmessages::downloaded));
    b.unlock();
    EXPECT_EQ(b.titles(), QStringList({"Почта"}));
    b.waitUntilSyncIsIdle();
    b.write("Банк");
    ASSERT_TRUE(eventually([&] { return b.cloudVersion(address) == 2; }));
    b.waitUntilSyncIsIdle();
    EXPECT_EQ(b.cloudVersion(address), 2);
    EXPECT_FALSE(b.snacks.contains(msg(syncmessages::otherVaultInCloud)));
}

}  // namespace
}  // namespace nimbral::test
