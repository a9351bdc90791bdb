// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral.Controls

// A line with the word "или" in its middle.
RowLayout {
    spacing: 14

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: NimbralTheme.divider
    }
    Label {
        text: "или"
        color: NimbralTheme.textSecondary
        font.pixelSize: NimbralTheme.fontBody
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: NimbralTheme.divider
    }
}
