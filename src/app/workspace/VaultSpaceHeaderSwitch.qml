// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Nimbral.Controls

// The workspace's space switch: "Пароли", "Заметки", "Чаты" for "main", "notes", "chats", the
// active one selected. Compact (narrow windows): smaller text and an icon in each segment.
Rectangle {
    id: control

    property string activeSpace
    property bool compact: false

    signal spaceChosen(string space)

    readonly property var segments: [
        { value: "main", label: "Пароли", icon: "qrc:/icons/key.svg" },
        { value: "notes", label: "Заметки", icon: "qrc:/icons/note.svg" },
        { value: "chats", label: "Чаты", icon: "qrc:/icons/forum.svg" }
    ]

    implicitWidth: row.implicitWidth + 8
    implicitHeight: compact ? 36 : 40
    radius: height / 2
    color: NimbralTheme.fieldFill
    border.color: NimbralTheme.divider
    border.width: 1

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 2

        Repeater {
            model: control.segments

            // A radio button, so that screen readers hear which space is selected (Qt 6.4 sets a
            // control's accessible role from its type, over Accessible.role). The workspace
            // decides what is checked: a click only asks it.
            delegate: RadioButton {
                id: segment

                required property var modelData

                objectName: "spaceSegment-" + modelData.value
                checkable: false
                checked: control.activeSpace === modelData.value
                focusPolicy: Qt.StrongFocus
                hoverEnabled: true
                height: control.height - 8
                leftPadding: control.compact ? 8 : 18
                rightPadding: control.compact ? 8 : 18
                topPadding: 0
                bottomPadding: 0
                spacing: 0
                text: modelData.label
                indicator: null
                Accessible.name: modelData.label
                Accessible.checkable: true
                Accessible.checked: checked
                Accessible.onPressAction: segment.clicked()

                onClicked: {
                    if (!checked || control.activeSpace !== modelData.value)
                        control.spaceChosen(modelData.value);
                }

                contentItem: Row {
                    spacing: 4

                    IconImage {
                        objectName: "spaceSegmentIcon"
                        visible: control.compact
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14
                        height: 14
                        sourceSize.width: 14
                        sourceSize.height: 14
                        source: segment.modelData.icon
                        color: segment.checked ? "white" : NimbralTheme.textSecondary
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: segment.text
                        textFormat: Text.PlainText
                        font.pixelSize: control.compact ? 12 : 15
                        font.weight: segment.checked ? Font.DemiBold : Font.Medium
                        color: segment.checked ? "white" : NimbralTheme.textPrimary
                    }
                }

                background: Rectangle {
                    radius: height / 2
                    color: segment.checked ? NimbralTheme.accent
                                           : (segment.hovered ? NimbralTheme.pressedFill : "transparent")
                    border.width: segment.visualFocus ? 2 : 0
                    border.color: segment.checked ? NimbralTheme.accentOutline : NimbralTheme.accent
                }
            }
        }
    }
}
