// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/settings/BackupSettingsPane.h"

#include "app/common/DetachedTask.h"
#include "app/controls/ConfirmationPrompt.h"
#include "app/settings/ImportBackupPrompt.h"
#include "app/settings/SettingsBackend.h"
#include "app/settings/SettingsMessages.h"
#include "core/vault/VaultRepositoryException.h"

#include <optional>

namespace nimbral {

BackupSettingsPane::BackupSettingsPane(GuardedRef<SettingsWorkspace> workspace,
                                       SettingsServices services, QObject* parent)
    : QObject(parent), _workspace(std::move(workspace)), _services(std::move(services)) {}

void BackupSettingsPane::exportBackup() {
    detach(_exportBackup());
}

void BackupSettingsPane::importBackup() {
    detach(_importBackup());
}

// Both flows keep what they need in their own frame: they go on when the pane goes.
QCoro::Task<> BackupSettingsPane::_exportBackup() {
    const GuardedRef<SettingsWorkspace> workspace = _workspace;
    const SettingsServices services = _services;
    if (!workspace) {
        co_return;
    }
    // The export reads the stored vault: unsaved changes are stored first.
    QCoro::Task<bool> flush = workspace->flushPendingLocalSave();
    const bool stored = co_await std::move(flush);
    if (!workspace || !stored) {
        // The save failed (its message is shown and it is retried): a backup now would lack
        // the changes it was meant to carry.
        co_return;
    }
    std::optional<QString> text;
    try {
        QCoro::Task<QString> exported = services.backend.exportEncryptedBackup();
        text = co_await exported;
    } catch (const VaultRepositoryException& e) {
        if (e.code() == QStringLiteral("BACKUP_TOO_LARGE") && workspace) {
            workspace->showSnack(QString::fromUtf16(settingsmessages::backupTooLarge));
        }
        co_return;
    } catch (...) {
        co_return;
    }
    if (services.copyPlainText) {
        services.copyPlainText(*text);
    }
    if (workspace) {
        workspace->showSnack(QString::fromUtf16(settingsmessages::backupCopied));
    }
}

QCoro::Task<> BackupSettingsPane::_importBackup() {
    const QPointer<BackupSettingsPane> self(this);
    const GuardedRef<SettingsWorkspace> workspace = _workspace;
    const SettingsServices services = _services;
    QCoro::Task<std::optional<QString>> ask = services.importPrompt.ask();
    const std::optional<QString> text = co_await ask;
    if (!text || !self || !workspace || workspace->isEnded()) {
        co_return;
    }

    // Read first: a text that is no backup changes nothing and keeps the vault open.
    bool readable = false;
    try {
        QCoro::Task<bool> check = services.backend.readsAsEncryptedBackup(*text);
        readable = co_await std::move(check);
    } catch (...) {
        // One message for every reason.
    }
    if (!workspace || workspace->isEnded()) {
        co_return;
    }
    if (!readable) {
        workspace->showSnack(QString::fromUtf16(settingsmessages::backupImportFailed));
        co_return;
    }
    // Another vault while this device syncs: its next upload would replace the cloud vault that
    // every other device opens. Asked, and sync is disconnected first.
    bool sameVault = true;
    try {
        QCoro::Task<bool> same = services.backend.backupIsOpenVault(*text);
        sameVault = co_await std::move(same);
    } catch (...) {
        // Unknown: asked as if it were another one, should an account be stored.
        sameVault = false;
    }
    if (!self || !workspace || workspace->isEnded()) {
        co_return;
    }
    if (!sameVault) {
        QCoro::Task<bool> account = workspace->hasSyncAccount();
        const bool syncing = co_await std::move(account);
        if (!self || !workspace || workspace->isEnded()) {
            co_return;
        }
        if (syncing) {
            ConfirmationPrompt& question = *services.importPrompt.disconnectSync();
            QCoro::Task<bool> ask = question.ask();
            const bool disconnect = co_await std::move(ask);
            if (!disconnect || !workspace || workspace->isEnded()) {
                co_return;
            }
            QCoro::Task<> disconnecting = workspace->disconnectSync();
            co_await std::move(disconnecting);
            if (!workspace || workspace->isEnded()) {
                co_return;
            }
        }
    }
    // The open vault's writer stores every change (into the vault file that the import keeps
    // beside the new one), then the import replaces it and the vault locks: the open vault
    // belongs to the vault that was replaced.
    SettingsBackend& backend = services.backend;
    const QString backup = *text;
    try {
        QCoro::Task<std::optional<QString>> replace = workspace->replaceStoredVault(
            [&backend, backup]() -> QCoro::Task<std::optional<QString>> {
                QCoro::Task<void> import = backend.importEncryptedBackup(backup);
                co_await std::move(import);
                co_return std::nullopt;
            },
            QString::fromUtf16(settingsmessages::backupImported),
            QString::fromUtf16(settingsmessages::backupImportFailed));
        co_await std::move(replace);
    } catch (...) {
        // The changes could not be stored first (their failure is shown and the vault stays
        // open), or the import failed after the vault had ended (shown by the writer); either
        // way the stored vault is the old one.
    }
}

}  // namespace nimbral
