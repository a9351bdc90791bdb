// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window's snack message over whatever shows: a message raised from a dialog is seen while the
// dialog is still open.

#include "AppWindowTest.h"

#include "support/gui/gui_test_window.h"

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

using SnackOverDialogTest = AppWindowTest;

// What the window draws at a point inside the snack's own fill (left of its text).
QColor drawnInsideTheSnack(QQuickWindow& window, QQuickItem& snack) {
    const QImage image = window.grabWindow();
    const QPointF point = snack.mapToScene(QPointF(8, snack.height() / 2));
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(QPoint(int(point.x() * ratio), int(point.y() * ratio)));
}

TEST_F(SnackOverDialogTest, AMessageRaisedInTheSettingsDialogIsDrawnAboveIt) {
    start({}, QSize(1280, 720));
    createVault();
    tap(QStringLiteral("settingsButton"));
    ASSERT_TRUE(waitForPopup(window(), QStringLiteral("settingsDialog"), true));
    // Without a sync account the revoke answers with a message at once.
    tap(QStringLiteral("revokeDevicesButton"));
    QQuickItem& snack = item(QStringLiteral("snackBar"));
    ASSERT_TRUE(waitUntil([&] { return snack.isVisible() && snack.height() > 0; }));
    ASSERT_TRUE(waitForPopup(window(), QStringLiteral("settingsDialog"), true));
    settle();
    saveScreenshot(window(), QStringLiteral("snack-over-settings"));
    const QColor fill = snack.property("color").value<QColor>();
    EXPECT_EQ(drawnInsideTheSnack(window(), snack).name(), fill.name());
}

}  // namespace
}  // namespace nimbral::test
