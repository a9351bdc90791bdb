// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Nimbral.Controls

// The access screen's error line: dark red text in a light red, rounded box.
Rectangle {
    id: box

    property string text

    implicitHeight: label.implicitHeight + 24
    radius: NimbralTheme.radius
    color: NimbralTheme.errorFill
    border.color: NimbralTheme.errorOutline
    border.width: 1
    // Announced as an alert when it shows and whenever its text changes.
    Accessible.role: Accessible.AlertMessage
    Accessible.name: box.text

    Label {
        id: label
        objectName: "errorLabel"
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        verticalAlignment: Text.AlignVCenter
        text: box.text
        textFormat: Text.PlainText
        color: NimbralTheme.errorText
        font.pixelSize: NimbralTheme.fontField
        wrapMode: Text.Wrap
    }
}
