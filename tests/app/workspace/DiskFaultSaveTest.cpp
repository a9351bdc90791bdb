// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The app's save path (workspace, vault worker, repository, vault file) on a disk that fails:
// write, fsync and rename fail with ENOSPC or EIO at each step of the file's replacement. The
// vault file is never damaged, the edit stays in the working copy and the next retry, once the
// disk works again, stores it.
#include "DiskFaults.h"
#include "WorkspaceTestSupport.h"
#include "app/workspace/CoreWorkspaceBackend.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/crypto/SodiumVaultCrypto.h"
#include "core/storage/InMemorySecureKeyValueStore.h"
#include "core/storage/SecureVaultStorage.h"
#include "core/vault/AsyncVaultRepository.h"
#include "support/VaultTestData.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cerrno>

namespace nimbral::test {
namespace {

using diskfaults::Call;
using namespace std::chrono_literals;

const QString kPassword = QStringLiteral("пароль-1");

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct DiskCase {
    const char* name;
    Call call;
    int error;
    bool onFolder;
    // Whether the new file is already in place when the step fails (only the folder's flush
    // comes after the rename).
    bool afterRename;
};

TEST(DiskFaultSaveTest, AFailingStepNeverDamagesTheFileAndTheRetryStoresTheEdit) {
    const DiskCase cases[] = {
        {"write, disk full", Call::write, ENOSPC, false, false},
        {"write, I/O error", Call::write, EIO, false, false},
        {"flush of the file, disk full", Call::fsync, ENOSPC, false, false},
        {"flush of the file, I/O error", Call::fsync, EIO, false, false},
        {"rename, disk full", Call::rename, ENOSPC, false, false},
        {"rename, I/O error", Call::rename, EIO, false, false},
        {"flush of the folder, I/O error", Call::fsync, EIO, true, true},
    };
    for (const DiskCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("vault.json"));
        InMemorySecureKeyValueStore store;
        SecureVaultStorage storage(store, file);
        SodiumVaultCrypto crypto(SodiumLibrary::load(), cheapCrypto());
        VaultRepository core(storage, crypto);
        VaultWorker worker;
        AsyncVaultRepository repository(worker, core);
        CoreWorkspaceBackend backend(repository);
        FakeWorkspaceDialogs dialogs;
        FakeClipboard clipboardService;
        CopiedValueGuard clipboard(clipboardService, 1h);
        AppDurations durations;
        durations.localSaveDebounce = 10ms;

        const Vault created = QCoro::waitFor(repository.createEmptyVault(kPassword, std::nullopt));
        const QByteArray before = readAll(file);
        ASSERT_FALSE(before.isEmpty());
        VaultWorkspace workspace(created, VaultWorkspaceServices{.backend = backend,
                                                                 .dialogs = dialogs,
                                                                 .clipboard = clipboard,
                                                                 .lock = [] {},
                                                                 .durations = durations});
        QSignalSpy saves(workspace.saver(), &VaultSaver::saveFinished);

        diskfaults::arm(
            {.call = c.call, .error = c.error, .folder = dir.path(), .onFolder = c.onFolder});
        workspace.composer()->setText(QStringLiteral("Почта\nлогин ivan"));
        workspace.addEntry();
        ASSERT_TRUE(eventually([&] { return !saves.isEmpty(); }));
        EXPECT_FALSE(saves.first().first().toBool());
        EXPECT_GT(diskfaults::failures(), 0);
        // The edit waits in the working copy for the retry.
        EXPECT_EQ(titlesOf(workspace.vault()), QStringList({"Почта"}));
        if (c.afterRename) {
            // Replaced whole; whether it reached the disk is what the failure says.
            SecureVaultStorage reread(store, file);
            SodiumVaultCrypto freshCrypto(SodiumLibrary::load(), cheapCrypto());
            VaultRepository fresh(reread, freshCrypto);
            EXPECT_EQ(titlesOf(fresh.unlockWithMasterPassword(kPassword)), QStringList({"Почта"}));
        } else {
            // Retries keep failing at the same step meanwhile, so the file stays as it was.
            EXPECT_EQ(readAll(file), before);
        }

        diskfaults::disarm();
        ASSERT_TRUE(eventually([&] { return saves.last().first().toBool(); }));
        EXPECT_FALSE(workspace.saver()->hasUnsavedChanges());
        SecureVaultStorage reread(store, file);
        SodiumVaultCrypto freshCrypto(SodiumLibrary::load(), cheapCrypto());
        VaultRepository fresh(reread, freshCrypto);
        EXPECT_EQ(titlesOf(fresh.unlockWithMasterPassword(kPassword)), QStringList({"Почта"}));
        // No temporary file of the failed attempts is left beside it.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList({"vault.json"}));
        workspace.end();
    }
}

}  // namespace
}  // namespace nimbral::test
