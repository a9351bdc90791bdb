// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Controls.Material
import Nimbral.Controls

// A filled and outlined text field with a floating label, an icon before the text and, for a
// password, an eye button after it. Enter emits submitted().
TextField {
    id: field

    property string label
    property url leadingIcon
    // The text is masked with "•" unless revealed.
    property bool masked: false
    property bool revealed: false
    property bool showEyeButton: false
    property string eyeShowTip
    property string eyeHideTip

    readonly property bool floated: activeFocus || text.length > 0
    readonly property string eyeToolTip: revealed ? eyeHideTip : eyeShowTip

    signal submitted
    signal toggleVisibility

    implicitHeight: 66
    font.pixelSize: NimbralTheme.fontHeading
    color: NimbralTheme.textPrimary
    selectionColor: NimbralTheme.selection
    selectedTextColor: NimbralTheme.textPrimary
    echoMode: masked && !revealed ? TextInput.Password : TextInput.Normal
    passwordCharacter: "•"
    leftPadding: 52
    rightPadding: showEyeButton ? 58 : 16
    topPadding: 33
    bottomPadding: 7
    verticalAlignment: TextInput.AlignVCenter
    placeholderText: ""
    inputMethodHints: masked ? Qt.ImhHiddenText | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                             : Qt.ImhNoPredictiveText

    onAccepted: field.submitted()

    // Read by its label (a masked field's text is read as its mask: MaskedTextAccessibility).
    Accessible.name: field.label

    background: Rectangle { // qmllint disable deferred-property-id
        implicitWidth: 240
        implicitHeight: 66
        radius: NimbralTheme.radius
        color: NimbralTheme.fieldFill
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? NimbralTheme.accent : NimbralTheme.fieldOutline

        IconImage {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 22
            height: 22
            sourceSize.width: 22
            sourceSize.height: 22
            source: field.leadingIcon
            color: field.activeFocus ? NimbralTheme.accent : NimbralTheme.textSecondary
        }

        Label {
            id: floatingLabel
            x: field.leftPadding
            y: field.floated ? 8 : (parent.height - height) / 2
            text: field.label
            textFormat: Text.PlainText
            color: field.activeFocus ? NimbralTheme.accent : NimbralTheme.textSecondary
            font.pixelSize: field.floated ? 12 : 17
            Behavior on y {
                NumberAnimation {
                    duration: 120
                }
            }
        }
    }

    ToolButton {
        id: eyeButton
        objectName: "eyeButton"
        visible: field.showEyeButton
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: 48
        height: 48
        // Reached by Tab after the field, named by its tooltip; reads as checked while the text is
        // shown.
        focusPolicy: Qt.StrongFocus
        Accessible.name: field.eyeToolTip
        Accessible.checkable: true
        Accessible.checked: field.revealed
        Accessible.onPressAction: eyeButton.clicked()
        icon.source: field.revealed ? "qrc:/icons/eye_off.svg" : "qrc:/icons/eye.svg"
        icon.width: 22
        icon.height: 22
        icon.color: NimbralTheme.textSecondary

        Rectangle {
            anchors.centerIn: parent
            width: 40
            height: 40
            radius: 20
            color: "transparent"
            border.width: 2
            border.color: NimbralTheme.accent
            visible: eyeButton.visualFocus
        }
        // Made only while it shows; the component reaches this file's ids, which the linter counts
        // as unqualified access.
        // qmllint disable unqualified
        Loader {
            objectName: "toolTipLoader"
            active: eyeButton.hovered || eyeButton.visualFocus
            sourceComponent: Component {
                BesideToolTip {
                    objectName: "toolTip"
                    target: eyeButton
                    text: field.eyeToolTip
                    visible: true
                }
            }
        }
        // qmllint enable unqualified
        onClicked: field.toggleVisibility()
    }
}
