// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Nimbral.Controls

// One attachment in a bubble: a file icon, the name in bold (cut with an ellipsis) over its size,
// and the download button.
Rectangle {
    id: tile

    property string name
    property string sizeText
    // The widest the tile may be; the name gives way first.
    property real maximumWidth: 320
    // Whether Tab stops at the download button (in a list, only in its current row).
    property bool tabStop: true

    signal downloadRequested

    readonly property real fixedWidth: 10 + badge.width + 10 + 6 + downloadButton.width + 4

    implicitWidth: Math.min(tile.maximumWidth,
                            tile.fixedWidth + Math.max(nameLabel.implicitWidth, sizeLabel.implicitWidth))
    implicitHeight: 52
    radius: 12
    color: NimbralTheme.fieldFill
    border.width: 1
    border.color: NimbralTheme.tileOutline

    Rectangle {
        id: badge
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 34
        height: 34
        radius: 9
        color: NimbralTheme.tileFill

        IconImage {
            anchors.centerIn: parent
            width: 20
            height: 20
            sourceSize.width: 20
            sourceSize.height: 20
            source: "qrc:/icons/file.svg"
            color: NimbralTheme.accent
        }
    }

    Column {
        anchors.left: badge.right
        anchors.leftMargin: 10
        anchors.right: downloadButton.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1

        Label {
            id: nameLabel
            objectName: "attachmentName"
            width: parent.width
            text: tile.name
            textFormat: Text.PlainText
            font.pixelSize: NimbralTheme.fontBody
            font.bold: true
            elide: Text.ElideRight
            maximumLineCount: 1
            color: NimbralTheme.textPrimary
        }
        Label {
            id: sizeLabel
            objectName: "attachmentSize"
            width: parent.width
            text: tile.sizeText
            textFormat: Text.PlainText
            font.pixelSize: NimbralTheme.fontTiny
            elide: Text.ElideRight
            color: NimbralTheme.textSecondary
        }
    }

    IconButton {
        id: downloadButton
        objectName: "downloadAttachmentButton"
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        padding: 7
        iconSize: 20
        icon.source: "qrc:/icons/download.svg"
        focusPolicy: tile.tabStop || activeFocus ? Qt.StrongFocus : Qt.NoFocus
        toolTip: "Скачать файл"
        onClicked: tile.downloadRequested()
    }
}
