// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtQml/qqmlregistration.h>
#include <QQuickPaintedItem>

namespace nimbral {

// The decoration behind the access card: a light blue gradient with faint arcs and dot grids.
// It carries no information.
class VaultAccessBackground : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit VaultAccessBackground(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;
};

}  // namespace nimbral
