// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Nimbral.Controls

// Shown over the whole messenger pane while files are dragged over it: a translucent tint with an
// accent border and, in the middle, an upload icon and the hint. It takes no pointer events, so
// the drop still reaches the pane's drop target.
Rectangle {
    id: overlay

    color: Qt.rgba(0.12, 0.37, 0.82, 0.10)
    border.width: 3
    border.color: NimbralTheme.accent
    radius: 12

    Column {
        anchors.centerIn: parent
        spacing: 12

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 72
            height: 72
            radius: 36
            color: NimbralTheme.surface
            border.width: 1
            border.color: NimbralTheme.divider

            IconImage {
                anchors.centerIn: parent
                width: 36
                height: 36
                sourceSize.width: 36
                sourceSize.height: 36
                source: "qrc:/icons/upload.svg"
                color: NimbralTheme.accent
            }
        }
        Label {
            objectName: "dropFilesHint"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Отпустите файл, чтобы прикрепить"
            font.pixelSize: NimbralTheme.fontHeading
            font.weight: Font.Medium
            color: NimbralTheme.accent
        }
    }
}
