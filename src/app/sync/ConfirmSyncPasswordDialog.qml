// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Layouts
import Nimbral.Controls
import Nimbral.Sync

// Asks for the sync account's password before the other devices are revoked. "Отозвать другие"
// or Enter hands the text to the presenter as typed, even empty; "Отмена" and any other way of
// closing give no result.
DialogBase {
    id: dialog
    objectName: "confirmSyncPasswordDialog"

    required property QmlSyncDialogs dialogs

    property bool submitted: false

    function submit() {
        if (!dialog.visible || dialog.submitted)
            return;
        const password = passwordField.text;
        dialog.submitted = true;
        dialog.close();
        dialog.dialogs.submitConfirmation(password);
    }

    title: "Подтверждение"

    onAboutToShow: {
        dialog.submitted = false;
        passwordField.clear();
        passwordField.forceActiveFocus();
    }
    onOpened: passwordField.forceActiveFocus()
    onClosed: {
        passwordField.clear();
        if (!dialog.submitted)
            dialog.dialogs.dismissConfirmation();
    }

    Connections {
        target: dialog.dialogs
        function onConfirmationRequested() {
            dialog.open();
        }
        function onConfirmationChanged() {
            if (!dialog.dialogs.confirmationOpen && dialog.opened) {
                dialog.submitted = true;
                dialog.close();
            }
        }
    }

    contentItem: ColumnLayout { // qmllint disable deferred-property-id
        SyncTextField {
            id: passwordField
            objectName: "confirmSyncPasswordField"
            Layout.fillWidth: true
            label: "Пароль sync-аккаунта"
            masked: true
            onSubmitted: dialog.submit()
        }
    }

    buttons: [
        ActionButton {
            objectName: "confirmSyncPasswordCancel"
            kind: "text"
            text: "Отмена"
            Accessible.name: text
            onClicked: dialog.close()
        },
        ActionButton {
            objectName: "confirmSyncPasswordSubmit"
            kind: "filled"
            text: "Отозвать другие"
            Accessible.name: text
            onClicked: dialog.submit()
        }
    ]
}
