// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/settings/DeviceSettingsPane.h"

#include "app/settings/SettingsMessages.h"

#include <QQmlEngine>

#include <algorithm>

namespace nimbral {

DeviceSettingsPane::DeviceSettingsPane(GuardedRef<SettingsWorkspace> workspace, QObject* parent)
    : QObject(parent), _workspace(std::move(workspace)) {
    QQmlEngine::setObjectOwnership(&_devices, QQmlEngine::CppOwnership);
    if (_workspace) {
        _devices.setDevices(_workspace->trustedDevices());
    }
}

int DeviceSettingsPane::activeCount() const {
    const QList<TrustedDevice>& devices = _devices.devices();
    return static_cast<int>(std::count_if(devices.cbegin(), devices.cend(),
                                          [](const TrustedDevice& d) { return !d.revoked; }));
}

QString DeviceSettingsPane::countText() const {
    return QString::number(activeCount()) +
           QString::fromUtf16(settingsmessages::devicesActiveSuffix);
}

QString DeviceSettingsPane::emptyText() {
    return QString::fromUtf16(settingsmessages::devicesEmpty);
}

void DeviceSettingsPane::refresh() {
    if (_workspace) {
        _devices.setDevices(_workspace->trustedDevices());
        Q_EMIT devicesChanged();
    }
}

void DeviceSettingsPane::revokeOtherDevices() {
    if (_workspace) {
        _workspace->revokeOtherDevices();
    }
}

}  // namespace nimbral
