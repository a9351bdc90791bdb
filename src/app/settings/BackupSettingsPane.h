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
// meanwhile: the open vault's local saves are held from before the import is submitted until the
// lock that follows it, so that no save of the open vault lands after the imported one.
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
    // Asks for the text; a successful import shows the message and locks without saving, a
    // failed one shows the failure and the vault stays open. Never throws.
    QCoro::Task<> _importBackup();

private:
    GuardedRef<SettingsWorkspace> _workspace;
    SettingsServices _services;
};

}  // namespace nimbral
