// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral.Controls
import Nimbral.Sync

// Asks before a vault from sync replaces the one stored on this device. Only "Заменить" says
// yes; "Отмена" and any other way of closing keep the local vault.
DialogBase {
    id: dialog
    objectName: "replaceLocalVaultDialog"

    required property QmlSyncDialogs dialogs

    property bool submitted: false

    function replace() {
        if (!dialog.visible || dialog.submitted)
            return;
        dialog.submitted = true;
        dialog.close();
        dialog.dialogs.submitReplace();
    }

    title: "Синхронизация"

    onAboutToShow: dialog.submitted = false
    onOpened: cancelButton.forceActiveFocus()
    onClosed: {
        if (!dialog.submitted)
            dialog.dialogs.dismissReplace();
    }

    Connections {
        target: dialog.dialogs
        function onReplaceRequested() {
            dialog.open();
        }
        function onReplaceChanged() {
            if (!dialog.dialogs.replaceOpen && dialog.opened) {
                dialog.submitted = true;
                dialog.close();
            }
        }
    }

    contentItem: ColumnLayout { // qmllint disable deferred-property-id
        Label {
            objectName: "replaceLocalVaultText"
            Layout.fillWidth: true
            text: "На этом устройстве уже есть vault. Заменить его облачным?"
            wrapMode: Text.Wrap
            font.pixelSize: NimbralTheme.fontField
            color: NimbralTheme.textPrimary
        }
    }

    buttons: [
        ActionButton {
            id: cancelButton
            objectName: "replaceLocalVaultCancel"
            kind: "text"
            text: "Отмена"
            Accessible.name: text
            onClicked: dialog.close()
        },
        ActionButton {
            objectName: "replaceLocalVaultSubmit"
            kind: "filled"
            text: "Заменить"
            icon.source: "qrc:/icons/cloud_download.svg"
            Accessible.name: text
            onClicked: dialog.replace()
        }
    ]
}
