// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "SettingsTestSupport.h"
#include "app/access/AccessMessages.h"
#include "app/settings/CoreSettingsBackend.h"
#include "app/shell/QuillboxApp.h"
#include "app/shell/QuillboxBootstrap.h"
#include "app/workspace/CoreWorkspaceBackend.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/crypto/SodiumVaultCrypto.h"
#include "core/storage/InMemorySecureKeyValueStore.h"
#include "core/storage/SecureVaultStorage.h"
#include "core/vault/AsyncVaultRepository.h"
#include "support/VaultTestData.h"
#include "support/fakes/FakeBiometricAuth.h"

namespace nimbral::test {
namespace {

// One device's vault core in memory: the real storage, crypto and repository.
struct MemoryCore {
    InMemorySecureKeyValueStore store;
    SecureVaultStorage storage{store, QString()};
    SodiumVaultCrypto crypto{SodiumLibrary::load(), cheapCrypto()};
    VaultRepository repository{storage, crypto};
};

// The workspace and the settings dialog over the real core on the real vault worker.
TEST(SettingsCoreTest, ExportRightAfterAnEditContainsTheEdit) {
    MemoryCore core;
    VaultWorker worker;
    AsyncVaultRepository repository(worker, core.repository);
    CoreWorkspaceBackend workspaceBackend(repository);
    CoreSettingsBackend settingsBackend(repository);
    FakeBiometricAuth biometrics;
    ImportBackupPrompt prompt;
    QString copied;
    const SettingsServices settings{.backend = settingsBackend,
                                    .biometrics = biometrics,
                                    .importPrompt = prompt,
                                    .copyPlainText = [&](const QString& text) { copied = text; }};
    FakeWorkspaceDialogs dialogs;
    FakeClipboard clipboardService;
    CopiedValueGuard clipboard(clipboardService, std::chrono::hours(1));
    AppDurations durations;
    // The save would come much later: only the export's flush stores the edit in time.
    durations.localSaveDebounce = std::chrono::hours(1);

    const Vault created =
        QCoro::waitFor(repository.createEmptyVault(QStringLiteral("пароль-1"), std::nullopt));
    VaultHomeState home(created,
                        VaultWorkspaceServices{.backend = workspaceBackend,
                                               .dialogs = dialogs,
                                               .clipboard = clipboard,
                                               .lock = [] {},
                                               .durations = durations},
                        &settings);
    VaultWorkspace& workspace = *home.workspace();
    workspace.composer()->setText(QStringLiteral("Почта\nлогин ivan"));
    workspace.addEntry();
    ASSERT_TRUE(workspace.saver()->hasUnsavedChanges());

    home.openSettingsDialog();
    ASSERT_NE(home.settingsDialog(), nullptr);
    QCoro::waitFor(home.settingsDialog()->backup()->_exportBackup());
    ASSERT_FALSE(copied.isEmpty());

    // Another device takes the backup in and opens it with the vault's password.
    MemoryCore other;
    other.repository.importEncryptedBackup(copied);
    const Vault opened = other.repository.unlockWithMasterPassword(QStringLiteral("пароль-1"));
    EXPECT_EQ(titlesOf(opened), QStringList({"Почта"}));
}

// The whole app over the real core: the gate, its workspace and the settings dialog.
TEST(SettingsCoreTest, ImportingAnotherVaultsBackupLocksAndTheNextUnlockNeedsThatVaultsPassword) {
    // The other vault, made elsewhere and exported.
    MemoryCore elsewhere;
    Vault otherVault =
        elsewhere.repository.createEmptyVault(QStringLiteral("пароль-B"), std::nullopt);
    otherVault.entries.append(
        messageEntry("b1", "main", "Из другого vault", localTime("2025-02-01T10:00:00")));
    elsewhere.repository.saveVault(otherVault);
    const QString backup = elsewhere.repository.exportEncryptedBackup();

    BootstrapOptions options;
    options.cryptoConfig = cheapCrypto();
    options.makeBiometricAuth = [] { return std::make_unique<FakeBiometricAuth>(); };
    options.makeStorage = [](SecureKeyValueStore& store) {
        return std::make_unique<SecureVaultStorage>(store, QString());
    };
    QuillboxBootstrap bootstrap(std::make_unique<InMemorySecureKeyValueStore>(),
                                std::move(options));
    bootstrap.start();
    ASSERT_TRUE(eventually([&] { return bootstrap.ready(); }));
    VaultSessionGate& gate = *bootstrap.app()->gate();
    VaultWorkspaceHost& host = *bootstrap.app()->workspaceHost();
    ASSERT_TRUE(eventually([&] { return !gate.loading(); }));
    gate.setMasterPassword(QStringLiteral("пароль-A"));
    gate.setMasterPasswordConfirmation(QStringLiteral("пароль-A"));
    QCoro::waitFor(gate._createVault());
    ASSERT_TRUE(gate.vaultOpen());

    VaultWorkspace& workspace = *host.workspace();
    workspace.composer()->setText(QStringLiteral("Запись A"));
    workspace.addEntry();
    host.home()->openSettingsDialog();
    host.home()->settingsDialog()->backup()->importBackup();
    ASSERT_TRUE(host.importPrompt().isOpen());
    ASSERT_TRUE(host.importPrompt().submit(backup));
    ASSERT_TRUE(eventually([&] { return !gate.vaultOpen(); }));
    // Longer than the save debounce: nothing of vault A is stored over the import.
    QTest::qWait(1200);

    gate.setMasterPassword(QStringLiteral("пароль-A"));
    QCoro::waitFor(gate._unlockVault());
    EXPECT_FALSE(gate.vaultOpen());
    EXPECT_EQ(gate.errorText(), QString::fromUtf16(accessmessages::vaultActionFailed));

    gate.setMasterPassword(QStringLiteral("пароль-B"));
    QCoro::waitFor(gate._unlockVault());
    ASSERT_TRUE(gate.vaultOpen());
    EXPECT_EQ(titlesOf(*gate.openVault()), QStringList({"Из другого vault"}));
}

}  // namespace
}  // namespace nimbral::test
