// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Layouts
import Nimbral.Access
import Nimbral.Controls

// Asks for the recovery key and a new master password. It checks nothing: "Восстановить" or
// Enter hands both to the presenter (which trims the key), "Отмена" or any other way of closing
// gives no result.
DialogBase {
    id: dialog
    objectName: "recoveryDialog"

    required property QmlAccessDialogs dialogs

    property bool submitted: false

    function submit() {
        if (!dialog.visible)
            return;
        dialog.submitted = true;
        dialog.dialogs.submitRecovery(keyField.text, passwordField.text);
        dialog.close();
    }

    title: "Recovery key"
    topPadding: 24
    titleBottomPadding: 0

    onAboutToShow: {
        dialog.submitted = false;
        keyField.text = "";
        passwordField.text = "";
        keyField.forceActiveFocus();
    }
    onOpened: keyField.forceActiveFocus()
    onClosed: {
        if (!dialog.submitted)
            dialog.dialogs.dismissRecovery();
    }

    Connections {
        target: dialog.dialogs
        function onRecoveryRequested() {
            dialog.open();
        }
    }

    contentItem: ColumnLayout { // qmllint disable deferred-property-id
        spacing: 14

        AccessTextField {
            id: keyField
            objectName: "recoveryKeyInput"
            Layout.fillWidth: true
            Layout.maximumWidth: 520
            label: "Recovery key"
            leadingIcon: "qrc:/icons/key.svg"
            masked: true
            onSubmitted: dialog.submit()
        }
        AccessTextField {
            id: passwordField
            objectName: "newMasterPasswordInput"
            Layout.fillWidth: true
            Layout.maximumWidth: 520
            label: "Новый мастер-пароль"
            leadingIcon: "qrc:/icons/lock.svg"
            masked: true
            onSubmitted: dialog.submit()
        }
    }

    buttons: [
        ActionButton {
            objectName: "recoveryCancel"
            kind: "text"
            text: "Отмена"
            onClicked: dialog.close()
        },
        ActionButton {
            objectName: "recoverySubmit"
            kind: "filled"
            text: "Восстановить"
            icon.source: "qrc:/icons/lock_open.svg"
            onClicked: dialog.submit()
        }
    ]
}
