// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Nimbral.Controls

// One thread in the list: the contact's initial in a round avatar, the name and the subtitle (the
// last message, or the e-mail), and the delete button. A tap (or Space) selects the thread. The
// tile of the thread the conversation shows takes the accent colours.
AbstractButton {
    id: tile
    objectName: "chatThreadTile"

    required property string threadId
    required property string name
    required property string initial
    required property string subtitle
    required property bool highlighted

    signal selected(string threadId)
    signal deleteRequested(string threadId)

    implicitHeight: 64
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    padding: 10
    leftPadding: 12
    rightPadding: 4
    Accessible.name: tile.name
    Accessible.description: tile.subtitle
    // A screen reader's "press" selects the thread, as a click does.
    Accessible.onPressAction: tile.clicked()

    onClicked: tile.selected(tile.threadId)

    background: Rectangle {
        objectName: "chatThreadCard"
        radius: 14
        color: tile.highlighted ? NimbralTheme.tileFill
                                : (tile.hovered ? NimbralTheme.hoverFill : NimbralTheme.surface)
        border.width: tile.visualFocus ? 2 : 1
        border.color: tile.visualFocus || tile.highlighted ? NimbralTheme.accentOutline
                                                           : NimbralTheme.cardOutline
    }

    contentItem: Item { // qmllint disable deferred-property-id
        implicitHeight: 44

        Rectangle {
            id: avatar
            objectName: "chatThreadAvatar"
            width: 40
            height: 40
            radius: 20
            anchors.verticalCenter: parent.verticalCenter
            color: tile.highlighted ? NimbralTheme.accent : NimbralTheme.chipFill

            Label {
                objectName: "chatThreadInitial"
                anchors.centerIn: parent
                text: tile.initial
                textFormat: Text.PlainText
                font.pixelSize: NimbralTheme.fontLarge
                font.weight: Font.DemiBold
                color: tile.highlighted ? "white" : NimbralTheme.accent
            }
        }

        Column {
            anchors.left: avatar.right
            anchors.leftMargin: 12
            anchors.right: deleteButton.left
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            Label {
                objectName: "chatThreadName"
                width: parent.width
                text: tile.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: NimbralTheme.fontField
                font.weight: Font.DemiBold
                color: NimbralTheme.textPrimary
            }
            Label {
                objectName: "chatThreadSubtitle"
                width: parent.width
                text: tile.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: NimbralTheme.fontSmall
                color: NimbralTheme.textSecondary
            }
        }

        IconButton {
            id: deleteButton
            objectName: "deleteChatButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            padding: 6
            iconSize: 18
            icon.source: "qrc:/icons/delete.svg"
            toolTip: "Удалить чат"
            onClicked: tile.deleteRequested(tile.threadId)
        }
    }
}
