#include "app/settings/BackupSettingsPane.h"

#include "app/common/DetachedTask.h"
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
    QCoro::Task<> flush = workspace->flushPendingLocalSave();
    co_await flush;
    if (!workspace || workspace->localSavePending()) {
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

    workspace->holdLocalSaves();
    bool imported = false;
    try {
        QCoro::Task<void> import = services.backend.importEncryptedBackup(*text);
        co_await import;
        imported = true;
    } catch (...) {
        // One message for every reason.
    }
    if (!workspace) {
        co_return;
    }
    if (imported) {
        workspace->showSnack(QString::fromUtf16(settingsmessages::backupImported));
        // The open vault and its unsaved changes belong to the vault that was replaced.
        workspace->lockWithoutSaving();
    } else {
        workspace->resumeLocalSaves();
        workspace->showSnack(QString::fromUtf16(settingsmessages::backupImportFailed));
    }
}

}  // namespace nimbral
