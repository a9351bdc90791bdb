#pragma once

#include "core/models/TrustedDevice.h"

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

namespace nimbral {

class VaultWorkspace;
class VaultWorkspaceBackend;

// The open vault's sync flows beside its workspace: the trusted devices and the actions on them.
// Changes to the vault go through the workspace, its only writer.
class SyncState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created with the open vault's workspace")
    // True while a sync action that the user started runs: the top bar's sync button is disabled
    // and shows that it is busy.
    Q_PROPERTY(bool syncing READ syncing NOTIFY syncingChanged)

public:
    SyncState(VaultWorkspace& workspace, VaultWorkspaceBackend& backend, QObject* parent = nullptr);

    // The devices the settings dialog shows: the open vault's own until sync replaces them.
    const QList<TrustedDevice>& trustedDevices() const { return _trustedDevices; }

    bool syncing() const { return _syncing; }

    // The top bar's sync button.
    Q_INVOKABLE void openSyncDialog();
    Q_INVOKABLE void revokeOtherDevices();
    // Reads the stored sync account on the vault worker; without one the message asks to sign in
    // to sync first. Never throws.
    QCoro::Task<> _revokeOtherDevices();

Q_SIGNALS:
    void syncingChanged();

private:
    bool _syncing = false;
    QPointer<VaultWorkspace> _workspace;
    VaultWorkspaceBackend& _backend;
    QList<TrustedDevice> _trustedDevices;
};

}  // namespace nimbral
