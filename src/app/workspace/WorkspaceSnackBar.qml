// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral.Controls
import Nimbral.Workspace

// The snack message at the bottom of the window or the workspace; the queue decides what shows
// and how long. A message with an action ("Отменить") shows it as a button beside the text.
Rectangle {
    id: bar
    objectName: "snackBar"

    required property SnackQueue snacks
    property real maximumWidth: (parent ? parent.width : 600) - 32
    readonly property bool hasAction: bar.snacks.actionText.length > 0

    visible: snacks.showing
    width: Math.min(row.implicitWidth + 40, maximumWidth)
    height: Math.max(label.implicitHeight + 28, bar.hasAction ? action.implicitHeight + 8 : 0)
    radius: 8
    color: NimbralTheme.snackFill
    // A screen reader speaks an alert as it shows.
    Accessible.role: Accessible.AlertMessage
    Accessible.name: label.text

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: bar.hasAction ? 8 : 20
        spacing: 12

        Label {
            id: label
            objectName: "snackText"
            Layout.fillWidth: true
            Layout.maximumWidth: bar.maximumWidth - 40 - (bar.hasAction ? action.implicitWidth + 12 : 0)
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            text: bar.snacks.text
            textFormat: Text.PlainText
            font.pixelSize: NimbralTheme.fontBody
            color: "white"
        }
        Button {
            id: action
            objectName: "snackAction"
            visible: bar.hasAction
            flat: true
            text: bar.snacks.actionText
            font.pixelSize: NimbralTheme.fontBody
            font.weight: Font.DemiBold
            font.capitalization: Font.MixedCase
            // A passing message is no stop of the Tab chain; its keyboard way is Ctrl+Z.
            activeFocusOnTab: false
            focusPolicy: Qt.NoFocus
            Accessible.name: action.text
            Accessible.description: "Ctrl+Z"
            // A screen reader's "press" does what a click does (Qt 6.4 buttons ignore it otherwise).
            Accessible.onPressAction: action.clicked()
            contentItem: Label {
                text: action.text
                textFormat: Text.PlainText
                font: action.font
                color: NimbralTheme.snackAction
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: bar.snacks.triggerAction()
        }
    }
}
