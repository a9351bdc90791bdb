#include "app/home/VaultHomeState.h"

#include <QQmlEngine>

namespace nimbral {

VaultHomeState::VaultHomeState(Vault vault, VaultWorkspaceServices services,
                               const SettingsServices* settings, QObject* parent)
    : QObject(parent),
      _workspace(std::move(vault), services, this),
      _sync(_workspace, services.backend, this),
      _settings(settings) {
    QQmlEngine::setObjectOwnership(&_workspace, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&_sync, QQmlEngine::CppOwnership);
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
