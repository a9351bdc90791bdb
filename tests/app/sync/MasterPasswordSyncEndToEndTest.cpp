// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A master password changed on one device reaches every device of the vault through a real sync
// service in this process, and no later upload from any device brings the old one back.
#include "SyncEndToEndDevice.h"
#include "WorkspaceTestSupport.h"
#include "app/access/AccessMessages.h"
#include "app/access/QmlAccessDialogs.h"
#include "app/access/VaultSessionGate.h"
#include "app/home/VaultHomeState.h"
#include "app/home/VaultWorkspaceHost.h"
#include "app/settings/MasterPasswordSettingsPane.h"
#include "app/settings/SettingsMessages.h"
#include "app/shell/AppServices.h"
#include "app/shell/QuillboxApp.h"
#include "app/sync/QmlSyncDialogs.h"
#include "app/sync/SyncMessages.h"
#include "app/sync/SyncState.h"
#include "app/workspace/VaultWorkspace.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/crypto/SodiumVaultCrypto.h"
#include "core/crypto/VaultCryptoExceptions.h"
#include "core/sync/SyncApi.h"
#include "core/sync/SyncSessionStore.h"
#include "support/VaultTestData.h"
#include "support/sync/LocalSyncService.h"

#include <QCoro/QCoroTask>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace nimbral::test {
namespace {

using std::chrono::milliseconds;

const QString oldPassword = QStringLiteral("старый пароль 1");
const QString newPassword = QStringLiteral("новый пароль 2");

class Device : public SyncDevice {
public:
    explicit Device(const QString& folder) : SyncDevice(folder, uploadAndFirstPassRun) {}

    void create(const QString& password, const QString& recoveryKey = {}) {
        gate().setRecoveryKey(recoveryKey);
        gate().setMasterPassword(password);
        gate().setMasterPasswordConfirmation(password);
        gate().submit();
        ASSERT_TRUE(eventually([&] { return gate().vaultOpen() && host().workspace(); }));
    }
    // Types the password on the access screen: whether the vault opened.
    bool unlockWith(const QString& password) {
        gate().setMasterPassword(password);
        gate().submit();
        EXPECT_TRUE(eventually([&] { return !gate().busy(); }));
        if (!gate().vaultOpen()) {
            return false;
        }
        EXPECT_TRUE(eventually([&] { return host().workspace() != nullptr; }));
        return true;
    }
    void lock() {
        gate().lockVault();
        ASSERT_TRUE(eventually([&] { return host().home() == nullptr && !gate().vaultOpen(); }));
    }
    void connect(const QString& address, const QString& deviceName) {
        openSyncDialog();
        answerSync(QmlSyncDialogs::Connect, address, deviceName);
    }
    void download(const QString& address, const QString& deviceName) {
        gate().downloadFromSync();
        answerSync(QmlSyncDialogs::Connect, address, deviceName);
        ASSERT_TRUE(eventually([&] { return gate().hasLocalVault() && !gate().busy(); }));
    }
    // "Синхронизировать сейчас" from the sync dialog.
    void syncNow(const QString& address) {
        openSyncDialog();
        answerSync(QmlSyncDialogs::Upload, address, QString());
        ASSERT_TRUE(eventually([&] { return !sync().syncing() && !sync().autoSyncing(); }));
    }
    // The settings dialog's "Сменить мастер-пароль", as the user fills it in: its pane over this
    // open vault (the dialog's own window plays no part here).
    void changeMasterPassword(const QString& current, const QString& next) {
        MasterPasswordSettingsPane pane{GuardedRef<SettingsWorkspace>(*host().home())};
        pane.setCurrentPassword(current);
        pane.setNewPassword(next);
        pane.setRepetition(next);
        pane.submit();
        ASSERT_TRUE(saw(msg(settingsmessages::masterPasswordChanged)));
        EXPECT_EQ(pane.errorText(), QString());
        EXPECT_EQ(pane.newPassword(), QString());
    }
    QStringList titles() {
        QStringList all;
        for (const VaultEntry& entry : workspace().vault().entries) {
            if (entry.space == QStringLiteral("main")) {
                all.append(entry.title);
            }
        }
        all.sort();
        return all;
    }
    std::optional<RemoteVault> cloud(const QString& address) {
        const std::optional<SyncAccount> account = storedAccount();
        if (!account) {
            return std::nullopt;
        }
        const std::unique_ptr<SyncApi> api = syncApi(address);
        return QCoro::waitFor(api->downloadLatestVault(account->session));
    }
    std::optional<qint64> cloudVersion(const QString& address) {
        const std::optional<RemoteVault> remote = cloud(address);
        return remote ? std::optional<qint64>(remote->version) : std::nullopt;
    }
};

// The cloud's latest bundle as the core opens it on a device of its own: its titles, or
// nothing when the password (or, with `recovery`, the recovery key) does not open it.
std::optional<QStringList> cloudTitlesWith(Device& device, const QString& address,
                                           const QString& password, bool recovery = false) {
    const std::optional<RemoteVault> remote = device.cloud(address);
    if (!remote) {
        ADD_FAILURE() << "the cloud holds no vault";
        return std::nullopt;
    }
    SodiumVaultCrypto crypto(SodiumLibrary::load(), cheapCrypto());
    try {
        const Vault vault = recovery ? crypto.unlockWithRecoveryKey(remote->bundle, password)
                                     : crypto.unlockWithMasterPassword(remote->bundle, password);
        QStringList titles;
        for (const VaultEntry& entry : vault.entries) {
            if (entry.space == QStringLiteral("main")) {
                titles.append(entry.title);
            }
        }
        titles.sort();
        return titles;
    } catch (const SodiumDecryptionException&) {
        return std::nullopt;
    }
}

// A changes the password; B, open meanwhile, syncs and needs the new one at its next unlock,
// told why; B's edit and C's (a device that never synced since before the change) are uploaded
// after merging the cloud and carry the new password, so that A, B, C and the cloud's bundle all
// open with it and none with the old one.
TEST(MasterPasswordSyncEndToEndTest, TheNewPasswordReachesEveryDeviceAndTheOldOneOpensNothing) {
    LocalSyncService service;
    const QString address = service.address().text();
    QTemporaryDir folderA;
    QTemporaryDir folderB;
    QTemporaryDir folderC;
    const QString told = msg(accessmessages::masterPasswordChangedElsewhere);

    Device a(folderA.path());
    a.create(oldPassword);
    a.write("Почта");
    a.waitUntilSyncIsIdle();
    a.connect(address, "ПК A");
    ASSERT_TRUE(a.saw(msg(syncmessages::connectedUploaded)));
    a.waitUntilSyncIsIdle();
    ASSERT_EQ(a.cloudVersion(address), 1);

    // B and C download version 1 and open it with the old password.
    Device b(folderB.path());
    b.download(address, "Ноутбук B");
    ASSERT_TRUE(b.unlockWith(oldPassword));
    b.waitUntilSyncIsIdle();
    Device c(folderC.path());
    c.download(address, "Планшет C");
    ASSERT_TRUE(c.unlockWith(oldPassword));
    c.waitUntilSyncIsIdle();

    // A changes its master password: the change is uploaded as an edit is.
    a.changeMasterPassword(oldPassword, newPassword);
    ASSERT_TRUE(eventually([&] { return a.cloudVersion(address) == 2; }));
    a.waitUntilSyncIsIdle();
    EXPECT_EQ(cloudTitlesWith(a, address, oldPassword), std::nullopt);
    EXPECT_EQ(cloudTitlesWith(a, address, newPassword), QStringList({"Почта"}));

    // B syncs and stays open; its next unlock needs the new password and says why.
    b.syncNow(address);
    ASSERT_TRUE(b.saw(msg(syncmessages::updatedFromOtherDevice)));
    EXPECT_TRUE(b.gate().vaultOpen());
    b.lock();
    EXPECT_TRUE(eventually([&] { return b.gate().noticeText() == told; }));
    EXPECT_FALSE(b.unlockWith(oldPassword));
    EXPECT_EQ(b.gate().errorText(), msg(accessmessages::vaultActionFailed));
    EXPECT_EQ(b.gate().noticeText(), told);
    ASSERT_TRUE(b.unlockWith(newPassword));
    EXPECT_EQ(b.gate().noticeText(), QString());

    // B edits: its upload carries the new password, not the one it had.
    b.write("Банк");
    ASSERT_TRUE(eventually([&] { return b.cloudVersion(address) == 3; }));
    b.waitUntilSyncIsIdle();
    EXPECT_EQ(cloudTitlesWith(b, address, oldPassword), std::nullopt);
    EXPECT_EQ(cloudTitlesWith(b, address, newPassword), QStringList({"Банк", "Почта"}));

    // C has not synced since version 1: its edit is uploaded only after it merged the cloud.
    c.write("Заметка");
    ASSERT_TRUE(eventually([&] { return c.cloudVersion(address) == 4; }));
    c.waitUntilSyncIsIdle();
    EXPECT_EQ(c.titles(), QStringList({"Банк", "Заметка", "Почта"}));
    EXPECT_EQ(cloudTitlesWith(c, address, oldPassword), std::nullopt);
    EXPECT_EQ(cloudTitlesWith(c, address, newPassword), QStringList({"Банк", "Заметка", "Почта"}));

    // A gets both edits and still opens with the new password only; so do B and C.
    a.syncNow(address);
    EXPECT_EQ(a.titles(), QStringList({"Банк", "Заметка", "Почта"}));
    for (Device* device : {&a, &b, &c}) {
        device->waitUntilSyncIsIdle();
        device->lock();
        EXPECT_FALSE(device->unlockWith(oldPassword));
        ASSERT_TRUE(device->unlockWith(newPassword));
        device->waitUntilSyncIsIdle();
    }
    EXPECT_EQ(a.gate().noticeText(), QString()) << "A changed the password itself";
    EXPECT_EQ(cloudTitlesWith(a, address, oldPassword), std::nullopt);
    for (Device* device : {&a, &b, &c}) {
        device->lock();
    }
    QTest::qWait(300);
}

// The recovery flow's new master password is a change like any other: B's reaches the cloud with
// the first pass after the vault opens and A with its next sync, and A's later change then wins on
// B, while the recovery key opens the vault throughout.
TEST(MasterPasswordSyncEndToEndTest, TheRecoveryFlowsNewPasswordTravelsAndTheLaterChangeWins) {
    LocalSyncService service;
    const QString address = service.address().text();
    QTemporaryDir folderA;
    QTemporaryDir folderB;
    const QString told = msg(accessmessages::masterPasswordChangedElsewhere);
    const QString recoveryKey = QStringLiteral("ключ восстановления 2027");
    const QString recovered = QStringLiteral("пароль после ключа 3");

    Device a(folderA.path());
    a.create(oldPassword, recoveryKey);
    a.write("Почта");
    a.waitUntilSyncIsIdle();
    a.connect(address, "ПК A");
    ASSERT_TRUE(a.saw(msg(syncmessages::connectedUploaded)));
    a.waitUntilSyncIsIdle();
    Device b(folderB.path());
    b.download(address, "Ноутбук B");
    ASSERT_TRUE(b.unlockWith(oldPassword));
    b.waitUntilSyncIsIdle();

    // B forgot its password: the recovery key opens the vault with a new one, which the first
    // pass after opening uploads, though nothing else changed.
    b.lock();
    b.gate().recover();
    QmlAccessDialogs& recovery = *b.bootstrap->app()->accessDialogs();
    ASSERT_TRUE(eventually([&] { return recovery.recoveryOpen(); }));
    recovery.submitRecovery(recoveryKey, recovered);
    ASSERT_TRUE(eventually([&] { return b.gate().vaultOpen() && b.host().workspace(); }));
    ASSERT_TRUE(eventually([&] { return b.cloudVersion(address) == 2; }));
    b.waitUntilSyncIsIdle();
    EXPECT_EQ(b.cloudVersion(address), 2);
    EXPECT_EQ(cloudTitlesWith(b, address, oldPassword), std::nullopt);
    EXPECT_EQ(cloudTitlesWith(b, address, recovered), QStringList({"Почта"}));
    b.write("Банк");
    ASSERT_TRUE(eventually([&] { return b.cloudVersion(address) == 3; }));
    b.waitUntilSyncIsIdle();
    EXPECT_EQ(cloudTitlesWith(b, address, recovered), QStringList({"Банк", "Почта"}));

    // A takes it at its next sync and unlock.
    a.syncNow(address);
    EXPECT_EQ(a.titles(), QStringList({"Банк", "Почта"}));
    a.lock();
    EXPECT_TRUE(eventually([&] { return a.gate().noticeText() == told; }));
    EXPECT_FALSE(a.unlockWith(oldPassword));
    ASSERT_TRUE(a.unlockWith(recovered));

    // A changes it again: that later change wins on B, which still held the recovered one.
    a.waitUntilSyncIsIdle();
    const std::optional<qint64> before = a.cloudVersion(address);
    ASSERT_TRUE(before.has_value());
    a.changeMasterPassword(recovered, newPassword);
    ASSERT_TRUE(eventually([&] { return a.cloudVersion(address) == *before + 1; }));
    a.waitUntilSyncIsIdle();
    b.syncNow(address);
    b.lock();
    EXPECT_TRUE(eventually([&] { return b.gate().noticeText() == told; }));
    EXPECT_FALSE(b.unlockWith(recovered));
    EXPECT_FALSE(b.unlockWith(oldPassword));
    ASSERT_TRUE(b.unlockWith(newPassword));
    b.write("Заметка");
    ASSERT_TRUE(eventually([&] { return b.cloudVersion(address) == *before + 2; }));
    b.waitUntilSyncIsIdle();
    for (const QString& gone : {oldPassword, recovered}) {
        EXPECT_EQ(cloudTitlesWith(b, address, gone), std::nullopt);
    }
    const QStringList all({"Банк", "Заметка", "Почта"});
    EXPECT_EQ(cloudTitlesWith(b, address, newPassword), all);
    EXPECT_EQ(cloudTitlesWith(b, address, recoveryKey, true), all);
    a.waitUntilSyncIsIdle();
    a.lock();
    b.lock();
    QTest::qWait(300);
}

}  // namespace
}  // namespace nimbral::test
