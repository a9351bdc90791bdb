// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/common/GuardedRef.h"
#include "app/settings/AutoLockPreference.h"
#include "app/settings/BackupSettingsPane.h"
#include "app/settings/BiometricSettingsPane.h"
#include "app/settings/CsvExportPane.h"
#include "app/settings/DeviceSettingsPane.h"
#include "app/settings/ManagerImportPane.h"
#include "app/settings/MasterPasswordSettingsPane.h"
#include "app/settings/SettingsServices.h"
#include "app/settings/SettingsWorkspace.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace nimbral {

class ImportBackupPrompt;

// One opening of the settings dialog: its three panes and the app's automatic lock, made when the
// dialog opens and dropped when it closes, so that the biometric pane is read anew each time and
// the device list is the open vault's list of the moment the dialog was built.
class SettingsDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the open vault's home")
    Q_PROPERTY(nimbral::BiometricSettingsPane* biometric READ biometric CONSTANT)
    Q_PROPERTY(nimbral::BackupSettingsPane* backup READ backup CONSTANT)
    Q_PROPERTY(nimbral::DeviceSettingsPane* devices READ devices CONSTANT)
    Q_PROPERTY(nimbral::MasterPasswordSettingsPane* masterPassword READ masterPassword CONSTANT)
    Q_PROPERTY(nimbral::ManagerImportPane* managerImport READ managerImport CONSTANT)
    Q_PROPERTY(nimbral::CsvExportPane* csvExport READ csvExport CONSTANT)
    Q_PROPERTY(nimbral::ImportBackupPrompt* importPrompt READ importPrompt CONSTANT)
    // The app's automatic lock (not the vault's); null when the app has none.
    Q_PROPERTY(nimbral::AutoLockPreference* autoLock READ autoLock CONSTANT)

public:
    SettingsDialogState(GuardedRef<SettingsWorkspace> workspace, const SettingsServices& services,
                        QObject* parent = nullptr);

    BiometricSettingsPane* biometric() { return &_biometric; }
    BackupSettingsPane* backup() { return &_backup; }
    DeviceSettingsPane* devices() { return &_devices; }
    MasterPasswordSettingsPane* masterPassword() { return &_masterPassword; }
    ManagerImportPane* managerImport() { return &_managerImport; }
    CsvExportPane* csvExport() { return &_csvExport; }
    ImportBackupPrompt* importPrompt() { return &_importPrompt; }
    AutoLockPreference* autoLock() { return _autoLock; }

    // The panes' first reads; the dialog starts them when it is shown.
    void start();

private:
    ImportBackupPrompt& _importPrompt;
    AutoLockPreference* _autoLock;
    BiometricSettingsPane _biometric;
    BackupSettingsPane _backup;
    DeviceSettingsPane _devices;
    MasterPasswordSettingsPane _masterPassword;
    ManagerImportPane _managerImport;
    CsvExportPane _csvExport;
};

}  // namespace nimbral
