// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Nimbral.Controls

// A file waiting under the composer for the next message: its icon, its name and size on one line
// (cut beyond 220 logical pixels) and a button that takes it off the list.
Rectangle {
    id: chip

    required property string attachmentId
    required property string label

    signal removeRequested(string attachmentId)

    implicitWidth: content.implicitWidth + 12 + 2
    implicitHeight: 36
    radius: height / 2
    color: NimbralTheme.fieldFill
    border.width: 1
    border.color: NimbralTheme.fieldOutline

    Row {
        id: content
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        IconImage {
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            sourceSize.width: 18
            sourceSize.height: 18
            source: "qrc:/icons/file.svg"
            color: NimbralTheme.accent
        }
        Label {
            id: text
            objectName: "pendingAttachmentLabel"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 220)
            text: chip.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: NimbralTheme.fontBody
            color: NimbralTheme.textPrimary
        }
        IconButton {
            objectName: "removePendingAttachmentButton"
            anchors.verticalCenter: parent.verticalCenter
            width: 30
            height: 30
            padding: 6
            iconSize: 16
            icon.source: "qrc:/icons/close.svg"
            toolTip: "Убрать файл"
            onClicked: chip.removeRequested(chip.attachmentId)
        }
    }
}
