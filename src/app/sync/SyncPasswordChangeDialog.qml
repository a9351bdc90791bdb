// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral.Controls
import Nimbral.Sync

// Asks for a new sync password twice. "Сохранить" (or Enter in the repeat field) hands both to
// the presenter, which closes the dialog with the password or sets the error line, kept until the
// next try; Enter in the first field moves to the repeat. "Отмена" and any other way of closing
// give no result.
DialogBase {
    id: dialog
    objectName: "syncPasswordChangeDialog"

    required property QmlSyncDialogs dialogs

    property bool submitted: false

    function submit() {
        if (!dialog.visible || dialog.submitted)
            return;
        if (dialog.dialogs.submitNewPassword(newField.text, repeatField.text)) {
            dialog.submitted = true;
            dialog.close();
        }
    }

    function clearFields() {
        newField.clear();
        repeatField.clear();
    }

    title: "Новый sync-пароль"

    onAboutToShow: {
        dialog.submitted = false;
        dialog.clearFields();
        newField.forceActiveFocus();
    }
    onOpened: newField.forceActiveFocus()
    onClosed: {
        dialog.clearFields();
        if (!dialog.submitted)
            dialog.dialogs.dismissNewPassword();
    }

    Connections {
        target: dialog.dialogs
        function onNewPasswordRequested() {
            dialog.open();
        }
        // Answered or dismissed from elsewhere.
        function onNewPasswordChanged() {
            if (!dialog.dialogs.newPasswordOpen && dialog.opened) {
                dialog.submitted = true;
                dialog.close();
            }
        }
    }

    contentItem: ColumnLayout { // qmllint disable deferred-property-id
        spacing: 14

        SyncTextField {
            id: newField
            objectName: "newSyncPasswordField"
            Layout.fillWidth: true
            label: "Новый sync-пароль"
            masked: true
            onSubmitted: repeatField.forceActiveFocus()
        }
        SyncTextField {
            id: repeatField
            objectName: "repeatSyncPasswordField"
            Layout.fillWidth: true
            label: "Повторите sync-пароль"
            masked: true
            onSubmitted: dialog.submit()
        }
        Label {
            objectName: "newSyncPasswordError"
            Layout.fillWidth: true
            visible: text !== ""
            text: dialog.dialogs.newPasswordError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: NimbralTheme.fontBody
            color: NimbralTheme.errorText
        }
    }

    buttons: [
        ActionButton {
            objectName: "newSyncPasswordCancel"
            kind: "text"
            text: "Отмена"
            Accessible.name: text
            onClicked: dialog.close()
        },
        ActionButton {
            objectName: "newSyncPasswordSave"
            kind: "filled"
            text: "Сохранить"
            Accessible.name: text
            onClicked: dialog.submit()
        }
    ]
}
