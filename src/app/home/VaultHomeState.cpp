// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/home/VaultHomeState.h"

#include <QQmlEngine>

namespace nimbral {

namespace {

// Stands in when no contact dialog can be shown: every request is closed at once.
class NoChatDialogs final : public ChatDialogs {
public:
    QCoro::Task<std::optional<ChatContactDraft>> askContact() override { co_return std::nullopt; }
};

ChatDialogs& noChatDialogs() {
    static NoChatDialogs dialogs;
    return dialogs;
}

}  // namespace

VaultHomeState::VaultHomeState(Vault vault, VaultWorkspaceServices services,
                               const SettingsServices* settings, const SyncServices* sync,
                               ChatDialogs* chatDialogs, QObject* parent)
    : QObject(parent),
      _workspace(std::move(vault), services, this),
      _sync(_workspace, sync, this),
      _chats(_workspace, _sync, sync, chatDialogs != nullptr ? *chatDialogs : noChatDialogs(),
             services.durations, services.now, this),
      _settings(settings) {
    QQmlEngine::setObjectOwnership(&_workspace, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&_sync, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&_chats, QQmlEngine::CppOwnership);
    connect(&_sync, &SyncState::trustedDevicesChanged, this, [this] {
        if (_settingsDialog) {
            _settingsDialog->devices()->refresh();
        }
    });
    _sync.start();
    _chats.start();
}

ChatsPaneState* VaultHomeState::openChatsPane(QObject* view) {
    auto* pane = new ChatsPaneState(_chats, _workspace, view);
    QQmlEngine::setObjectOwnership(pane, QQmlEngine::CppOwnership);
    return pane;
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

QCoro::Task<MasterPasswordChange> VaultHomeState::changeMasterPassword(
    QString currentMasterPassword, QString newMasterPassword) {
    QCoro::Task<VaultSaver::PasswordChange> change = _workspace.saver()->changeMasterPassword(
        std::move(currentMasterPassword), std::move(newMasterPassword));
    const VaultSaver::PasswordChange outcome = co_await std::move(change);
    switch (outcome) {
        case VaultSaver::PasswordChange::changed:
            co_return MasterPasswordChange::changed;
        case VaultSaver::PasswordChange::wrongPassword:
            co_return MasterPasswordChange::wrongPassword;
        case VaultSaver::PasswordChange::failed:
            break;
    }
    co_return MasterPasswordChange::failed;
}

}  // namespace nimbral
