// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/common/GuardedRef.h"
#include "app/settings/SettingsServices.h"
#include "app/settings/SettingsWorkspace.h"

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>

namespace nimbral {

// The settings dialog's backup pane: export of the stored vault as backup text to the clipboard,
// and import of a backup text in place of the stored vault.
//
// Once the user has chosen to import, the import runs to its end even when the dialog is closed
// meanwhile. The open vault's writer stores every change first, into the vault file that the
// import keeps beside the new one, and the vault locks as the import starts, so that no save of
// the open vault lands after the imported one. A backup of another vault while this device syncs
// is imported only after the user has agreed to disconnect sync.
class BackupSettingsPane : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the settings dialog")

public:
    BackupSettingsPane(GuardedRef<SettingsWorkspace> workspace, SettingsServices services,
                       QObject* parent = nullptr);

    Q_INVOKABLE void exportBackup();
    Q_INVOKABLE void importBackup();

    // Flushes the workspace's pending save, then puts the backup text on the clipboard. A failing
    // export shows nothing and leaves the clipboard as it was. Never throws.
    QCoro::Task<> _exportBackup();
    // Asks for the text; a text that is no backup shows the failure and the vault stays open;
    // otherwise the import replaces the stored vault and the vault locks. Never throws.
    QCoro::Task<> _importBackup();

private:
    GuardedRef<SettingsWorkspace> _workspace;
    SettingsServices _services;
};

}  // namespace nimbral
