// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral.Chats
import Nimbral.Controls
import Nimbral.Sync

// "Добавить контакт": a name (focused on opening) and an e-mail. "Добавить" or Enter in the
// e-mail hands both to the presenter, which closes the dialog with the contact or sets the error
// line, kept until the next try. "Отмена" and any other way of closing give no contact.
DialogBase {
    id: dialog
    objectName: "chatContactDialog"

    required property QmlChatDialogs dialogs

    property bool submitted: false

    function submit() {
        if (!dialog.visible || dialog.submitted)
            return;
        if (dialog.dialogs.submitContact(nameField.text, emailField.text)) {
            dialog.submitted = true;
            dialog.close();
        }
    }

    function clearFields() {
        nameField.clear();
        emailField.clear();
    }

    title: "Добавить контакт"
    preferredContentWidth: 420

    onAboutToShow: {
        dialog.submitted = false;
        dialog.clearFields();
        nameField.forceActiveFocus();
    }
    onOpened: nameField.forceActiveFocus()
    onClosed: {
        dialog.clearFields();
        if (!dialog.submitted)
            dialog.dialogs.dismissContact();
    }

    Connections {
        target: dialog.dialogs
        function onContactRequested() {
            dialog.open();
        }
        // Answered or dismissed from elsewhere (the vault was locked).
        function onContactChanged() {
            if (!dialog.dialogs.contactOpen && dialog.opened) {
                dialog.submitted = true;
                dialog.close();
            }
        }
    }

    // The sync dialogs' labelled field serves here as well.
    contentItem: ColumnLayout { // qmllint disable deferred-property-id
        spacing: 14

        SyncTextField {
            id: nameField
            objectName: "chatContactNameField"
            Layout.fillWidth: true
            label: "Имя"
            onSubmitted: emailField.forceActiveFocus()
        }
        SyncTextField {
            id: emailField
            objectName: "chatContactEmailField"
            Layout.fillWidth: true
            label: "Email"
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText
            onSubmitted: dialog.submit()
        }
        Label {
            objectName: "chatContactError"
            Layout.fillWidth: true
            visible: text !== ""
            text: dialog.dialogs.contactError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: NimbralTheme.fontBody
            color: NimbralTheme.errorText
        }
    }

    buttons: [
        ActionButton {
            objectName: "chatContactCancel"
            kind: "text"
            text: "Отмена"
            Accessible.name: text
            onClicked: dialog.close()
        },
        ActionButton {
            objectName: "chatContactAdd"
            kind: "filled"
            text: "Добавить"
            Accessible.name: text
            onClicked: dialog.submit()
        }
    ]
}
