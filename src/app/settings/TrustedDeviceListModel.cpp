// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/settings/TrustedDeviceListModel.h"

#include "app/settings/SettingsMessages.h"

namespace nimbral {

TrustedDeviceListModel::TrustedDeviceListModel(QObject* parent) : QAbstractListModel(parent) {}

void TrustedDeviceListModel::setDevices(const QList<TrustedDevice>& devices) {
    beginResetModel();
    _devices = devices;
    endResetModel();
}

int TrustedDeviceListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_devices.size());
}

QVariant TrustedDeviceListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const TrustedDevice& device = _devices[index.row()];
    switch (role) {
        case Qt::DisplayRole:
        case NameRole:
            return device.name;
        case StatusTextRole:
            return QString::fromUtf16(device.revoked ? settingsmessages::deviceRevoked
                                                     : settingsmessages::deviceTrusted);
        case CurrentRole:
            return device.current;
        case CurrentTextRole:
            return device.current ? QString::fromUtf16(settingsmessages::deviceCurrent) : QString();
        case IconSourceRole:
            return device.current ? QStringLiteral("qrc:/icons/laptop.svg")
                                  : QStringLiteral("qrc:/icons/phone.svg");
        default:
            return {};
    }
}

QHash<int, QByteArray> TrustedDeviceListModel::roleNames() const {
    return {
        {NameRole, "name"},
        {StatusTextRole, "statusText"},
        {CurrentRole, "current"},
        {CurrentTextRole, "currentText"},
        {IconSourceRole, "iconSource"},
    };
}

}  // namespace nimbral
