// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/settings/SettingsDialogState.h"

#include "app/attachments/FilePlatform.h"
#include "app/common/DetachedTask.h"
#include "app/settings/ImportBackupPrompt.h"

#include <QQmlEngine>

namespace nimbral {

SettingsDialogState::SettingsDialogState(GuardedRef<SettingsWorkspace> workspace,
                                         const SettingsServices& services, QObject* parent)
    : QObject(parent),
      _importPrompt(services.importPrompt),
      _autoLock(services.autoLock),
      _biometric(services.backend, services.biometrics),
      _backup(workspace, services),
      _devices(workspace),
      _masterPassword(workspace),
      _managerImport(workspace,
                     services.files != nullptr ? *services.files : unavailableFilePlatform()),
      _csvExport(workspace,
                 services.files != nullptr ? *services.files : unavailableFilePlatform()) {
    // Members: the QML engine must never collect them.
    QQmlEngine::setObjectOwnership(&_biometric, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&_backup, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&_devices, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&_masterPassword, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&_managerImport, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&_csvExport, QQmlEngine::CppOwnership);
}

void SettingsDialogState::start() {
    // The load ends by itself; it stops when the pane is gone.
    detach(_biometric.load());
}

}  // namespace nimbral
