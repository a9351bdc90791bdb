// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/common/GuardedRef.h"
#include "app/settings/SettingsWorkspace.h"
#include "app/settings/TrustedDeviceListModel.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace nimbral {

// The settings dialog's device pane: the open vault's trusted devices (read when the dialog is
// built and again whenever sync replaces them), the count of those not revoked, and the action
// that revokes the other devices.
class DeviceSettingsPane : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the settings dialog")
    Q_PROPERTY(nimbral::TrustedDeviceListModel* devices READ devices CONSTANT)
    Q_PROPERTY(QString countText READ countText NOTIFY devicesChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY devicesChanged)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)

public:
    explicit DeviceSettingsPane(GuardedRef<SettingsWorkspace> workspace, QObject* parent = nullptr);

    TrustedDeviceListModel* devices() { return &_devices; }
    int activeCount() const;
    // The count of devices not revoked, then " trusted devices active".
    QString countText() const;
    bool empty() const { return _devices.devices().isEmpty(); }
    static QString emptyText();

    // The sync flow that revokes the other devices; it reports its own messages.
    Q_INVOKABLE void revokeOtherDevices();
    // Reads the devices again (sync replaced the list).
    void refresh();

Q_SIGNALS:
    void devicesChanged();

private:
    GuardedRef<SettingsWorkspace> _workspace;
    TrustedDeviceListModel _devices;
};

}  // namespace nimbral
