// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/home/VaultWorkspaceHost.h"

#include "app/access/VaultSessionGate.h"

#include <QQmlEngine>

namespace nimbral {

VaultWorkspaceHost::VaultWorkspaceHost(VaultSessionGate& gate, VaultWorkspaceBackend& backend,
                                       AppDurations durations, SnackQueue* snacks, QObject* parent)
    : QObject(parent),
      _gate(gate),
      _backend(backend),
      _durations(durations),
      _snacks(snacks),
      _clipboard(_systemClipboard, durations.clipboardClear),
      _selection(durations.clipboardClear) {
    QQmlEngine::setObjectOwnership(&_dialogs, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&_fileDialogs, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&_importPrompt, QQmlEngine::CppOwnership);
    connect(&_gate, &VaultSessionGate::stateChanged, this, &VaultWorkspaceHost::follow);
    follow();
}

VaultWorkspaceHost::~VaultWorkspaceHost() {
    endHome();
    // No event loop may run after this to take it.
    if (_leaving) {
        disconnect(_leaving, nullptr, this, nullptr);
        delete _leaving.data();
    }
}

void VaultWorkspaceHost::enableSettings(SettingsBackend& backend, BiometricAuth& biometrics,
                                        std::function<void(const QString&)> copyPlainText,
                                        AutoLockPreference* autoLock) {
    _settings.emplace(SettingsServices{.backend = backend,
                                       .biometrics = biometrics,
                                       .importPrompt = _importPrompt,
                                       .copyPlainText = std::move(copyPlainText),
                                       .autoLock = autoLock,
                                       .files = &_fileDialogs});
}

void VaultWorkspaceHost::enableSync(SyncApi& api, SyncBackend& backend, ChatBackend& chatBackend,
                                    SyncDialogs& dialogs, SyncEndpoint& endpoint,
                                    std::function<void()> dismissDialogs) {
    _dismissSyncDialogs = std::move(dismissDialogs);
    _sync.emplace(SyncServices{.api = api,
                               .backend = backend,
                               .chatBackend = chatBackend,
                               .dialogs = dialogs,
                               .endpoint = endpoint,
                               .durations = _durations});
}

void VaultWorkspaceHost::enableChats(ChatDialogs& dialogs, std::function<void()> dismissDialogs) {
    _chatDialogs = &dialogs;
    _dismissChatDialogs = std::move(dismissDialogs);
}

const SettingsServices* VaultWorkspaceHost::settingsServices() const {
    return _settings ? &*_settings : nullptr;
}

void VaultWorkspaceHost::follow() {
    const bool open = _gate.openVault().has_value();
    if (open && !_home) {
        VaultSessionGate* gate = &_gate;
        _home = new VaultHomeState(*_gate.openVault(),
                                   VaultWorkspaceServices{
                                       .backend = _backend,
                                       .dialogs = _dialogs,
                                       .clipboard = _clipboard,
                                       .files = _fileDialogs,
                                       .lock = [gate] { gate->_lockVault(); },
                                       .snacks = _snacks,
                                       .durations = _durations,
                                   },
                                   settingsServices(), _sync ? &*_sync : nullptr, _chatDialogs);
        QQmlEngine::setObjectOwnership(_home.data(), QQmlEngine::CppOwnership);
        Q_EMIT homeChanged();
    } else if (!open && _home) {
        endHome();
    }
}

void VaultWorkspaceHost::endHome() {
    if (!_home) {
        return;
    }
    VaultHomeState* home = _home.data();
    _home.clear();
    _leaving = home;
    home->end();
    _dialogs.dismissAll();
    _fileDialogs.dismissAll();
    if (_dismissSyncDialogs) {
        _dismissSyncDialogs();
    }
    if (_dismissChatDialogs) {
        _dismissChatDialogs();
    }
    _importPrompt.dismiss();
    connect(home, &QObject::destroyed, this, [this] {
        if (!_home) {
            Q_EMIT homeChanged();
        }
    });
    // Later, not now: the lock that ends it may come from inside one of its own flows.
    home->deleteLater();
}

}  // namespace nimbral
