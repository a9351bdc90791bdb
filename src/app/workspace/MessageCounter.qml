// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Nimbral.Controls

// The number of entries in the list.
Rectangle {
    id: counter

    property int count

    implicitWidth: Math.max(36, label.implicitWidth + 20)
    implicitHeight: 28
    radius: 14
    color: NimbralTheme.chipFill

    Label {
        id: label
        objectName: "messageCounterText"
        anchors.centerIn: parent
        text: String(counter.count)
        textFormat: Text.PlainText
        font.pixelSize: NimbralTheme.fontSmall
        font.weight: Font.DemiBold
        color: NimbralTheme.textSecondary
    }
}
