// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/access/VaultAccessBackground.h"

#include <QLinearGradient>
#include <QPainter>

namespace nimbral {

namespace {

void paintDotGrid(QPainter& painter, QPointF origin, int columns, int rows, qreal step) {
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            painter.drawEllipse(QPointF(origin.x() + column * step, origin.y() + row * step), 1.6,
                                1.6);
        }
    }
}

}  // namespace

VaultAccessBackground::VaultAccessBackground(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void VaultAccessBackground::paint(QPainter* painter) {
    const QRectF area(0, 0, width(), height());
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0.0, QColor(0xF4, 0xF8, 0xFF));
    gradient.setColorAt(0.55, QColor(0xEA, 0xF1, 0xFD));
    gradient.setColorAt(1.0, QColor(0xE1, 0xEC, 0xFB));
    painter->fillRect(area, gradient);
    painter->setRenderHint(QPainter::Antialiasing);

    // Faint arcs around two corners, as if from large rings outside the window.
    const qreal unit = qMax(area.width(), area.height());
    QPen arcPen(QColor(0x3B, 0x82, 0xF6, 26));
    arcPen.setWidthF(2.0);
    painter->setPen(arcPen);
    painter->setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        const qreal radius = unit * (0.30 + 0.09 * i);
        painter->drawEllipse(QPointF(area.right() + unit * 0.04, area.top() - unit * 0.06), radius,
                             radius);
        painter->drawEllipse(QPointF(area.left() - unit * 0.05, area.bottom() + unit * 0.08),
                             radius * 0.8, radius * 0.8);
    }

    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0x1A, 0x56, 0xC8, 34));
    paintDotGrid(*painter, QPointF(area.left() + 40, area.top() + 48), 6, 5, 18);
    paintDotGrid(*painter, QPointF(area.right() - 40 - 5 * 18, area.bottom() - 48 - 4 * 18), 6, 5,
                 18);
}

}  // namespace nimbral
