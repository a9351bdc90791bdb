// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral.Controls

// Shows the prompt's question with "Отмена" and its confirming button. Only that button says
// yes; "Отмена", Escape and any other way of closing say no. "Отмена" has the focus, so that
// Enter right after the dialog appears never confirms by accident.
DialogBase {
    id: dialog

    property ConfirmationPrompt prompt: null
    property bool answered: false

    function confirm() {
        if (!dialog.visible || dialog.answered)
            return;
        dialog.answered = true;
        dialog.close();
        dialog.prompt.confirm();
    }

    preferredContentWidth: 440
    topPadding: 24
    header: null

    onAboutToShow: dialog.answered = false
    onOpened: cancelButton.forceActiveFocus()
    onClosed: {
        if (!dialog.answered && dialog.prompt)
            dialog.prompt.dismiss();
    }

    Connections {
        target: dialog.prompt
        function onRequested() {
            dialog.open();
        }
        function onOpenChanged() {
            // Closed from the other side (the flow that asked went away).
            if (!dialog.prompt.isOpen && dialog.opened) {
                dialog.answered = true;
                dialog.close();
            }
        }
    }

    contentItem: Label { // qmllint disable deferred-property-id
        objectName: dialog.objectName + "Text"
        text: dialog.prompt ? dialog.prompt.text : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: NimbralTheme.fontField
        color: NimbralTheme.textPrimary
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }

    buttons: [
        ActionButton {
            id: cancelButton
            objectName: dialog.objectName + "Cancel"
            kind: "text"
            text: dialog.prompt ? dialog.prompt.cancelText : ""
            Accessible.name: text
            onClicked: dialog.close()
        },
        ActionButton {
            objectName: dialog.objectName + "Confirm"
            kind: "filled"
            text: dialog.prompt ? dialog.prompt.confirmText : ""
            Accessible.name: text
            onClicked: dialog.confirm()
        }
    ]
}
