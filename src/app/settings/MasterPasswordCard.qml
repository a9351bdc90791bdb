// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral.Controls
import Nimbral.Settings

// "Сменить мастер-пароль": the current password, the new one with its strength bar, the new one
// again, the line that says what stops the change, and the button. Enter moves on from field to
// field and changes from the last. Everything goes to the pane.
SettingsCard {
    id: card
    objectName: "masterPasswordCard"

    property MasterPasswordSettingsPane pane: null

    title: "Сменить мастер-пароль"

    SettingsPasswordField {
        id: currentField
        objectName: "currentMasterPasswordField"
        Layout.fillWidth: true
        label: "Текущий мастер-пароль"
        enabled: card.pane !== null && !card.pane.busy
        text: card.pane ? card.pane.currentPassword : ""
        onTextEdited: card.pane.currentPassword = text
        onSubmitted: newField.forceActiveFocus()
    }
    SettingsPasswordField {
        id: newField
        objectName: "newMasterPasswordField"
        Layout.fillWidth: true
        label: "Новый мастер-пароль"
        enabled: card.pane !== null && !card.pane.busy
        text: card.pane ? card.pane.newPassword : ""
        onTextEdited: card.pane.newPassword = text
        onSubmitted: repeatField.forceActiveFocus()
    }
    PasswordStrengthBar {
        objectName: "newMasterPasswordStrength"
        Layout.fillWidth: true
        visible: card.pane !== null && card.pane.newPassword.length > 0
        score: card.pane ? card.pane.newPasswordScore : 0
        verdict: card.pane ? card.pane.newPasswordVerdict : ""
    }
    SettingsPasswordField {
        id: repeatField
        objectName: "repeatMasterPasswordField"
        Layout.fillWidth: true
        label: "Повторите новый мастер-пароль"
        enabled: card.pane !== null && !card.pane.busy
        text: card.pane ? card.pane.repetition : ""
        onTextEdited: card.pane.repetition = text
        onSubmitted: card.pane.submit()
    }
    Label {
        objectName: "masterPasswordError"
        Layout.fillWidth: true
        visible: text !== ""
        text: card.pane ? card.pane.errorText : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: NimbralTheme.fontBody
        color: NimbralTheme.errorText
    }
    ActionButton {
        objectName: "changeMasterPasswordButton"
        kind: "outlined"
        labelSize: 15
        text: "Сменить мастер-пароль"
        enabled: card.pane !== null && !card.pane.busy
        onClicked: card.pane.submit()
    }
    ProgressBar {
        objectName: "masterPasswordProgress"
        Layout.fillWidth: true
        visible: card.pane !== null && card.pane.busy
        indeterminate: true
    }

    ConfirmationDialog {
        objectName: "weakNewMasterPasswordDialog"
        parent: Overlay.overlay
        prompt: card.pane ? card.pane.weakPasswordPrompt : null
    }
}
