#include "app/home/VaultHomeState.h"

#include <QQmlEngine>

namespace nimbral {

VaultHomeState::VaultHomeState(Vault vault, VaultWorkspaceServices services,
                               const SettingsServices* settings, const SyncServices* sync,
                               QObject* parent)
    : QObject(parent),
      _workspace(std::move(vault), std::move(services), this),
      _sync(_workspace, sync, this),
      _settings(settings) {
    QQmlEngine::setObjectOwnership(&_workspace, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&_sync, QQmlEngine::CppOwnership);
    connect(&_sync, &SyncState::trustedDevicesChanged, this, [this] {
        if (_settingsDialog) {
            _settingsDialog->devices()->refresh();
        }
    });
    _sync.start();
}

void VaultHomeState::openSettingsDialog() {
    if (_workspace.isEnded() || _settings == nullptr) {
        return;
    }
    if (!_settingsDialog) {
        _settingsDialog =
            new SettingsDialogState(GuardedRef<SettingsWorkspace>(*this), *_settings, this);
        QQmlEngine::setObjectOwnership(_settingsDialog.data(), QQmlEngine::CppOwnership);
        _settingsDialog->start();
        Q_EMIT settingsDialogChanged();
    }
    Q_EMIT settingsDialogRequested();
}

void VaultHomeState::closeSettingsDialog() {
    if (!_settingsDialog) {
        return;
    }
    SettingsDialogState* closing = _settingsDialog.data();
    _settingsDialog.clear();
    Q_EMIT settingsDialogChanged();
    // Flows of its panes that are still waiting find them gone and stop.
    closing->deleteLater();
}

QCoro::Task<> VaultHomeState::flushPendingLocalSave() {
    return _workspace._flushPendingLocalSave();
}

}  // namespace nimbral
