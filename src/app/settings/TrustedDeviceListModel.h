// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/models/TrustedDevice.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QList>

namespace nimbral {

// The device pane's rows, one per device in list order, with everything a row shows decided
// here.
class TrustedDeviceListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the settings dialog")

public:
    enum Role {
        // The device's name, the row's title.
        NameRole = Qt::UserRole + 1,
        // "Отозвано" or "Доверенное".
        StatusTextRole,
        // Whether the row is this device.
        CurrentRole,
        // "Текущее" for this device, else empty.
        CurrentTextRole,
        // A laptop for this device, a phone for the others.
        IconSourceRole,
    };
    Q_ENUM(Role)

    explicit TrustedDeviceListModel(QObject* parent = nullptr);

    void setDevices(const QList<TrustedDevice>& devices);
    const QList<TrustedDevice>& devices() const { return _devices; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<TrustedDevice> _devices;
};

}  // namespace nimbral
