// The workspace's trusted devices, its settings dialog and what the dialog's flows need of it.

#include "app/settings/SettingsDialogState.h"
#include "app/settings/SettingsServices.h"
#include "app/workspace/VaultWorkspace.h"
#include "app/workspace/VaultWorkspaceBackend.h"

#include <QQmlEngine>

namespace nimbral {

namespace {

constexpr const char16_t* signInToSyncFirst = u"Сначала войдите в sync.";

}  // namespace

void VaultWorkspace::_openSettingsDialog() {
    if (_ended || _services.settings == nullptr) {
        return;
    }
    if (!_settingsDialog) {
        _settingsDialog = new SettingsDialogState(*this, *_services.settings, this);
        QQmlEngine::setObjectOwnership(_settingsDialog.data(), QQmlEngine::CppOwnership);
        _settingsDialog->start();
        Q_EMIT settingsDialogChanged();
    }
    Q_EMIT settingsDialogRequested();
}

void VaultWorkspace::closeSettingsDialog() {
    if (!_settingsDialog) {
        return;
    }
    SettingsDialogState* closing = _settingsDialog.data();
    _settingsDialog.clear();
    Q_EMIT settingsDialogChanged();
    // Flows of its panes that are still waiting find them gone and stop.
    closing->deleteLater();
}

void VaultWorkspace::revokeOtherDevices() {
    QCoro::Task<> revoke = _revokeOtherDevices();
    Q_UNUSED(revoke);
}

QCoro::Task<> VaultWorkspace::_revokeOtherDevices() {
    QPointer<VaultWorkspace> self(this);
    VaultWorkspaceBackend& backend = _services.backend;
    // A store that cannot be read holds no usable account either.
    bool hasAccount = false;
    try {
        QCoro::Task<bool> read = backend.hasSyncAccount();
        hasAccount = co_await read;
    } catch (...) {
    }
    if (!self || _ended) {
        co_return;
    }
    if (!hasAccount) {
        _showSnack(QString::fromUtf16(signInToSyncFirst));
        co_return;
    }
    // With an account, the confirmation (the sync password) and the revoke itself come with the
    // sync flow, which takes over from here.
}

void VaultWorkspace::_holdLocalSaves() {
    ++_localSaveHolds;
    _localSaveTimer.stop();
}

void VaultWorkspace::_resumeLocalSaves() {
    if (_localSaveHolds == 0) {
        return;
    }
    --_localSaveHolds;
    if (_localSaveHolds == 0 && _localSavePending && !_ended && !_localSaveInFlight) {
        _localSaveTimer.start();
    }
}

void VaultWorkspace::_lockWithoutSaving() {
    lockNow();
}

}  // namespace nimbral
