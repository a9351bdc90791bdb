// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Runs with DBUS_SESSION_BUS_ADDRESS pointing at a socket that does not exist: a Linux desktop
// without any Secret Service, where the vault lives in its file alone.
#include "SettingsTestSupport.h"
#include "app/settings/CoreSettingsBackend.h"
#include "app/settings/SettingsMessages.h"
#include "app/workspace/CoreWorkspaceBackend.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/crypto/SodiumVaultCrypto.h"
#include "core/storage/InMemorySecureKeyValueStore.h"
#include "core/storage/PlatformSecureKeyValueStore.h"
#include "core/storage/SecureVaultStorage.h"
#include "core/vault/AsyncVaultRepository.h"
#include "support/VaultTestData.h"

#include <QTemporaryDir>

#include <QDir>

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

// A backup imported while the secure store cannot be reached has happened: the open vault locks,
// and no save of it follows over the imported vault, whose password then opens the file.
TEST(ImportWithoutSecretServiceTest, TheImportedVaultIsKeptAndNothingOfTheOldOneIsSavedOverIt) {
    ASSERT_TRUE(qgetenv("DBUS_SESSION_BUS_ADDRESS").contains("nimbral-no-such-bus"));
    // The backup of another vault, made elsewhere.
    InMemorySecureKeyValueStore elsewhereStore;
    SecureVaultStorage elsewhereStorage(elsewhereStore, QString());
    SodiumVaultCrypto elsewhereCrypto(SodiumLibrary::load(), cheapCrypto());
    VaultRepository elsewhere(elsewhereStorage, elsewhereCrypto);
    Vault other = elsewhere.createEmptyVault(QStringLiteral("пароль-B"), std::nullopt);
    other.entries.append(
        messageEntry("b1", "main", "Из другого vault", localTime("2025-02-01T10:00:00")));
    elsewhere.saveVault(other);
    const QString backup = elsewhere.exportEncryptedBackup();

    // This device: the vault file in a folder of its own, the platform store unreachable.
    QTemporaryDir folder;
    PlatformSecureKeyValueStore store;
    SecureVaultStorage storage(store, folder.filePath(QStringLiteral("vault.json")));
    SodiumVaultCrypto crypto(SodiumLibrary::load(), cheapCrypto());
    VaultRepository repository(storage, crypto);
    VaultWorker worker;
    AsyncVaultRepository async(worker, repository);
    CoreWorkspaceBackend workspaceBackend(async);
    CoreSettingsBackend settingsBackend(async);
    FakeBiometricAuth biometrics;
    ImportBackupPrompt prompt;
    const SettingsServices settings{.backend = settingsBackend,
                                    .biometrics = biometrics,
                                    .importPrompt = prompt,
                                    .copyPlainText = [](const QString&) {}};
    FakeWorkspaceDialogs dialogs;
    FakeClipboard clipboardService;
    CopiedValueGuard clipboard(clipboardService, std::chrono::hours(1));
    AppDurations durations;
    durations.localSaveDebounce = std::chrono::milliseconds(20);

    const Vault created =
        QCoro::waitFor(async.createEmptyVault(QStringLiteral("пароль-A"), std::nullopt));
    QStringList shown;
    bool locked = false;
    VaultHomeState home(created,
                        VaultWorkspaceServices{.backend = workspaceBackend,
                                               .dialogs = dialogs,
                                               .clipboard = clipboard,
                                               .lock = [&] { locked = true; },
                                               .durations = durations},
                        &settings);
    QObject::connect(home.workspace()->snacks(), &SnackQueue::shown, &home,
                     [&](const QString& text) { shown.append(text); });
    // An edit of the old vault still waiting for its save.
    home.workspace()->composer()->setText(QStringLiteral("Запись A"));
    home.workspace()->addEntry();

    home.openSettingsDialog();
    home.settingsDialog()->backup()->importBackup();
    ASSERT_TRUE(prompt.isOpen());
    ASSERT_TRUE(prompt.submit(backup));
    ASSERT_TRUE(eventually([&] { return locked && !shown.isEmpty(); }));
    EXPECT_EQ(shown.value(0), QString::fromUtf16(settingsmessages::backupImported));
    // Far longer than the save debounce: nothing of the old vault may follow.
    QTest::qWait(300);

    const Vault opened = QCoro::waitFor(async.unlockWithMasterPassword(QStringLiteral("пароль-B")));
    EXPECT_EQ(titlesOf(opened), QStringList({"Из другого vault"}));

    // The replaced vault is kept beside the new one, with the edit that was still waiting.
    const QStringList kept =
        QDir(folder.path()).entryList({QStringLiteral("vault-replaced-*.json")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    SecureVaultStorage keptStorage(store, folder.filePath(kept.first()));
    SodiumVaultCrypto keptCrypto(SodiumLibrary::load(), cheapCrypto());
    VaultRepository keptRepository(keptStorage, keptCrypto);
    EXPECT_EQ(titlesOf(keptRepository.unlockWithMasterPassword(QStringLiteral("пароль-A"))),
              QStringList({"Запись A"}));
}

}  // namespace
}  // namespace nimbral::test
