// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "SettingsTestSupport.h"

#include <QPointer>

using namespace std::chrono_literals;

namespace nimbral::test {
namespace {

const QString copiedSnack = "snack:Зашифрованный backup скопирован.";
const QString importedSnack = "snack:Зашифрованный backup импортирован.";
const QString importFailedSnack = "snack:Не удалось импортировать backup.";

// The titles of the entries the user wrote; the chat identity, which the open vault gets (and
// saves) by itself, is not one of them.
QStringList titlesOf(const Vault& vault) {
    QStringList titles;
    for (const VaultEntry& entry : vault.entries) {
        if (entry.space != QStringLiteral("chats")) {
            titles.append(entry.title);
        }
    }
    return titles;
}

using BackupSettingsTest = SettingsTest;

// An export stores the pending edit first, then copies the text as plain text. A backup
// without the edit the user just made, announced as copied, would be a silent loss: when the
// save before the export fails, nothing is exported; the save's own message says why. A failing
// export shows nothing and copies nothing, except a backup too large to import again: that one
// says so, since the user would otherwise keep looking for it on the clipboard.
TEST_F(BackupSettingsTest, ExportOutcomes) {
    struct Case {
        const char* name;
        bool pendingEdit;
        int saveFailures;
        bool exportFails;
        QStringList log;
        bool tooLarge = false;
    };
    const Case cases[] = {
        {"the pending edit stored, then exported",
         true,
         0,
         false,
         {"save", "saved", "export", "copy:{\"version\":1}", copiedSnack}},
        {"the export fails", false, 0, true, {"export"}},
        {"the edit cannot be stored first",
         true,
         1,
         false,
         {"save", "failed", "snack:Не удалось сохранить vault. Повторю позже."}},
        {"the backup is larger than an import takes",
         false,
         0,
         false,
         {"export", "snack:Backup не скопирован: он больше 2 МБ, а импорт больше не принимает."},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.saved.clear();
        backend.failures = 0;
        clipboardService.secretWrites = 0;
        settingsBackend.exportFails = c.exportFails;
        settingsBackend.exportTooLarge = c.tooLarge;
        settingsBackend.backupText = "{\"version\":1}";
        open(vaultWith({}));
        log.clear();
        if (c.pendingEdit) {
            send("Почта");
        }
        backend.failures = c.saveFailures;
        QCoro::waitFor(openDialog().backup()->_exportBackup());
        EXPECT_EQ(log, c.log);
        if (c.log.contains(copiedSnack)) {
            ASSERT_EQ(backend.saved.size(), 1);
            EXPECT_EQ(titlesOf(backend.saved[0]), QStringList({"Почта"}));
            // Plain text, not a secret the clipboard guard would clear.
            EXPECT_EQ(clipboardService.secretWrites, 0);
        }
    }
}

TEST_F(BackupSettingsTest, ABlankTextKeepsTheImportDialogOpenAndImportsNothing) {
    open(vaultWith({}));
    openDialog().backup()->importBackup();
    ASSERT_TRUE(prompt.isOpen());
    for (const QString& blank : {QString(), QString("   "), QString(" \n\t \r\n ")}) {
        EXPECT_FALSE(prompt.submit(blank));
        EXPECT_TRUE(prompt.isOpen());
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(settingsBackend.importedTexts.isEmpty());

    // Cancelling ends the flow with nothing done.
    prompt.dismiss();
    QCoreApplication::processEvents();
    EXPECT_FALSE(prompt.isOpen());
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(BackupSettingsTest, ASuccessfulImportStoresThePendingEditFirstThenLocks) {
    open(vaultWith({}));
    send("несохранённое");
    openDialog().backup()->importBackup();
    ASSERT_TRUE(prompt.submit("  \n{\"backup\":2}\n "));
    ASSERT_TRUE(eventually([&] { return count("lock") == 1 && count(importedSnack) == 1; }));
    EXPECT_EQ(settingsBackend.importedTexts, QStringList({"{\"backup\":2}"}));
    // The change still waiting for its save is stored in the vault that the import keeps
    // beside the new one; the vault locks as the import starts, so no edit comes after it.
    EXPECT_EQ(log, QStringList({"save", "saved", "import", "imported", "lock", importedSnack}));
    EXPECT_EQ(titlesOf(backend.saved.last()), QStringList({"несохранённое"}));
    EXPECT_TRUE(ws().isEnded());
}

TEST_F(BackupSettingsTest, ATextThatIsNoBackupKeepsTheVaultOpenAndItsPendingEditIsSavedAfterwards) {
    open(vaultWith({}), 30ms);
    settingsBackend.backupUnreadable = true;
    send("Почта");
    openDialog().backup()->importBackup();
    ASSERT_TRUE(prompt.submit("not a backup"));

    ASSERT_TRUE(eventually([&] { return count("saved") == 1; }));
    EXPECT_EQ(log, QStringList({importFailedSnack, "save", "saved"}));
    EXPECT_TRUE(settingsBackend.importedTexts.isEmpty());
    EXPECT_EQ(titlesOf(backend.saved[0]), QStringList({"Почта"}));
    EXPECT_FALSE(ws().isEnded());
    EXPECT_EQ(ws().saver()->state(), VaultSaver::State::idle);
}

// The save timer, an explicit flush (an export clicked meanwhile) and a lock button pressed
// meanwhile all come while a save runs before the import; the import waits for every change to
// be stored, and nothing of the old vault is saved after it has started, whether it succeeds or
// fails.
TEST_F(BackupSettingsTest, AnImportWaitsForEveryChangeAndNoSaveComesAfterIt) {
    for (const bool importSucceeds : {true, false}) {
        SCOPED_TRACE(importSucceeds ? "import succeeds" : "import fails");
        log.clear();
        backend.saved.clear();
        settingsBackend.importedTexts.clear();
        open(vaultWith({}), 20ms);
        settingsBackend.importFails = !importSucceeds;
        settingsBackend.holdImport = true;
        backend.hold = true;
        send("один");
        ASSERT_TRUE(eventually([&] { return backend.waiting == 1; }));
        // Made while that save runs: pending when the import is asked for.
        send("два");

        SettingsDialogState& dialog = openDialog();
        dialog.backup()->importBackup();
        ASSERT_TRUE(prompt.submit("{\"backup\":3}"));
        QTest::qWait(50);
        EXPECT_TRUE(settingsBackend.importedTexts.isEmpty());
        EXPECT_EQ(ws().saver()->state(), VaultSaver::State::saving);
        backend.hold = false;
        backend.release();
        ASSERT_TRUE(eventually([&] { return settingsBackend.importsWaiting == 1; }));
        EXPECT_TRUE(ws().isEnded());
        EXPECT_EQ(titlesOf(backend.saved.last()), QStringList({"один", "два"}));

        // The vault has ended: nothing more is saved over the vault being replaced.
        send("три");
        ws().lockAfterSave();
        settingsBackend.releaseImport();
        const QString snack = importSucceeds ? importedSnack : importFailedSnack;
        ASSERT_TRUE(eventually([&] { return count(snack) == 1; }));
        QTest::qWait(100);
        EXPECT_EQ(backend.saved.size(), 2);
        EXPECT_EQ(
            log.mid(log.indexOf("import")),
            QStringList({"import", "lock", importSucceeds ? "imported" : "import failed", snack}));
        TearDown();
        home.reset();
    }
}

TEST_F(BackupSettingsTest, AnImportGoesOnWhenTheDialogIsClosedWhileItRuns) {
    open(vaultWith({}));
    settingsBackend.holdImport = true;
    openDialog().backup()->importBackup();
    ASSERT_TRUE(prompt.submit("{\"backup\":4}"));
    ASSERT_TRUE(eventually([&] { return settingsBackend.importsWaiting == 1; }));
    closeDialog();
    settingsBackend.releaseImport();
    ASSERT_TRUE(eventually([&] { return count(importedSnack) == 1; }));
    EXPECT_EQ(log, QStringList({"import", "lock", "imported", importedSnack}));
}

// A backup of another vault while this device syncs would, once imported, have the next upload
// replace the vault that every other device opens: the import asks first and disconnects sync;
// "Отмена" imports nothing. The same vault's backup, or no account, asks nothing.
TEST_F(BackupSettingsTest, ABackupOfAnotherVaultWhileSyncingAsksToDisconnectFirst) {
    struct Case {
        const char* name;
        bool anotherVault;
        bool accountStored;
        std::optional<bool> answer;
        bool imported;
    };
    const Case cases[] = {
        {"another vault, confirmed", true, true, true, true},
        {"another vault, cancelled", true, true, false, false},
        {"another vault, no account", true, false, std::nullopt, true},
        {"the same vault", false, true, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        settingsBackend.importedTexts.clear();
        settingsBackend.backupOfAnotherVault = c.anotherVault;
        syncCore.account.reset();
        if (c.accountStored) {
            syncCore.account = SyncAccount{.email = "me@example.com", .session = syncApi.session};
        }
        open(vaultWith({}));
        openDialog().backup()->importBackup();
        ASSERT_TRUE(prompt.submit("{\"backup\":7}"));
        ConfirmationPrompt& question = *prompt.disconnectSync();
        if (c.answer) {
            ASSERT_TRUE(eventually([&] { return question.isOpen(); }));
            // Nothing is imported while the question is open.
            EXPECT_TRUE(settingsBackend.importedTexts.isEmpty());
            *c.answer ? question.confirm() : question.dismiss();
        } else {
            QTest::qWait(20);
            EXPECT_FALSE(question.isOpen());
        }
        if (c.imported) {
            ASSERT_TRUE(eventually([&] { return count(importedSnack) == 1; }));
            EXPECT_TRUE(ws().isEnded());
        } else {
            QTest::qWait(50);
            EXPECT_TRUE(settingsBackend.importedTexts.isEmpty());
            EXPECT_FALSE(ws().isEnded());
        }
        // Disconnected only when the user agreed to it.
        EXPECT_EQ(syncCore.account.has_value(), c.accountStored && c.answer != true);
        TearDown();
        home.reset();
    }
}

TEST_F(BackupSettingsTest, AnImportDialogLeftOpenWhenTheSettingsDialogGoesImportsNothing) {
    open(vaultWith({}));
    openDialog().backup()->importBackup();
    ASSERT_TRUE(prompt.isOpen());
    closeDialog();
    EXPECT_TRUE(prompt.submit("{\"backup\":5}"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(ws().saver()->state() == VaultSaver::State::held);
}

}  // namespace
}  // namespace nimbral::test
