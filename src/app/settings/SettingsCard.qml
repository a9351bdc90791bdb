// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral.Controls

// One pane of the settings dialog, drawn as a card: a heading and the pane's content below it.
Rectangle {
    id: card

    property string title
    default property alias content: column.data

    implicitHeight: column.implicitHeight + 2 * 20
    radius: 16
    color: NimbralTheme.surface
    border.width: 1
    border.color: NimbralTheme.divider

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        Label {
            objectName: "settingsCardTitle"
            Layout.fillWidth: true
            text: card.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: NimbralTheme.fontLarge
            font.bold: true
            color: NimbralTheme.textPrimary
        }
    }
}
