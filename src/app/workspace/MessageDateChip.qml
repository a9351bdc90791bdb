// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Nimbral.Controls

// The day above a day's newest message, centred: "5 марта 2025".
Item {
    id: chip

    property string text

    implicitHeight: 40

    Rectangle {
        anchors.centerIn: parent
        width: label.implicitWidth + 24
        height: 26
        radius: 13
        color: NimbralTheme.chipFill

        Label {
            id: label
            objectName: "dayChipText"
            anchors.centerIn: parent
            text: chip.text
            textFormat: Text.PlainText
            font.pixelSize: NimbralTheme.fontSmall
            font.weight: Font.Medium
            color: NimbralTheme.textSecondary
        }
    }
}
