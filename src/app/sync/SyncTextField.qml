// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Nimbral.Controls

// A field of the sync dialogs: its label above a rounded box, in the accent colour while the
// field has focus. A masked field shows "•" for each character. Enter emits submitted(). The
// label is also the field's accessible name.
TextField {
    id: field

    property string label
    property bool masked: false

    // The band above the box that holds the label.
    readonly property int labelBand: 24

    signal submitted

    implicitWidth: 240
    font.pixelSize: NimbralTheme.fontField
    color: NimbralTheme.textPrimary
    selectionColor: NimbralTheme.selection
    selectedTextColor: NimbralTheme.textPrimary
    echoMode: masked ? TextInput.Password : TextInput.Normal
    passwordCharacter: "•"
    leftPadding: 14
    rightPadding: 14
    topPadding: labelBand + 12
    bottomPadding: 12
    topInset: 0
    bottomInset: 0
    verticalAlignment: TextInput.AlignVCenter
    placeholderText: ""
    inputMethodHints: masked ? Qt.ImhHiddenText | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                             : Qt.ImhNoPredictiveText
    Accessible.name: label

    onAccepted: field.submitted()

    background: Item {
        implicitWidth: 240
        implicitHeight: field.labelBand + 46

        Label {
            text: field.label
            textFormat: Text.PlainText
            font.pixelSize: NimbralTheme.fontSmall
            color: field.activeFocus ? NimbralTheme.accent : NimbralTheme.textSecondary
        }
        Rectangle {
            y: field.labelBand
            width: parent.width
            height: parent.height - y
            radius: NimbralTheme.radius
            color: NimbralTheme.fieldFill
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? NimbralTheme.accent : NimbralTheme.fieldOutline
        }
    }
}
