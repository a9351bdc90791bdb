// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Nimbral.Controls
import Nimbral.Sync

// The sync dialog. Without an account it asks for the server address, the e-mail, the sync
// password and this device's name and offers "Подключиться"; with one it shows the account, this
// device, the vault version and the server, and offers reconnecting, sync now, disconnecting and a
// new sync password. Every action hands the fields' texts to the presenter, which applies the
// rules (trimming, the device name's default); nothing is checked here. "Закрыть" and any other
// way of closing give no result. Enter in the password or device-name field submits the form's
// main use of the password: "Подключиться", or "Переподключиться" with an account (the password
// field is only for reconnecting there). Enter in the address or e-mail field moves to the next
// field.
DialogBase {
    id: dialog
    objectName: "syncDialog"

    required property QmlSyncDialogs dialogs

    readonly property bool hasAccount: dialog.dialogs.hasAccount
    property bool submitted: false

    function submit(action) {
        if (!dialog.visible || dialog.submitted)
            return;
        const server = serverField.text;
        const email = emailField.text;
        const password = passwordField.text;
        const deviceName = deviceField.text;
        // Closed before the answer, so that a flow reopening this dialog finds it closing.
        dialog.submitted = true;
        dialog.close();
        dialog.dialogs.submitSync(action, server, email, password, deviceName);
    }

    function clearFields() {
        serverField.clear();
        emailField.clear();
        passwordField.clear();
        deviceField.clear();
    }

    title: "Синхронизация"
    // Wide enough for the actions in one row where the window allows.
    preferredContentWidth: Math.max(520, actions.rowWidth)
    height: Math.min(implicitHeight, parent ? parent.height - 48 : 720)

    onAboutToShow: {
        dialog.submitted = false;
        dialog.clearFields();
        serverField.text = dialog.dialogs.serverAddress;
        deviceField.text = "ПК";
    }
    onOpened: {
        if (dialog.hasAccount)
            passwordField.forceActiveFocus();
        else if (serverField.text === "")
            serverField.forceActiveFocus();
        else
            emailField.forceActiveFocus();
    }
    onClosed: {
        // Nothing typed outlives the dialog.
        dialog.clearFields();
        if (!dialog.submitted)
            dialog.dialogs.dismissSync();
    }

    Connections {
        target: dialog.dialogs
        function onSyncRequested() {
            dialog.open();
        }
        // Dismissed from elsewhere.
        function onSyncChanged() {
            if (!dialog.dialogs.syncOpen && dialog.opened) {
                dialog.submitted = true;
                dialog.close();
            }
        }
    }

    contentItem: ScrollView { // qmllint disable deferred-property-id
        id: scroller
        objectName: "syncScroll"
        clip: true
        contentWidth: availableWidth
        implicitHeight: column.implicitHeight

        ColumnLayout {
            id: column
            width: scroller.availableWidth
            spacing: 14

            RowLayout {
                objectName: "syncAccountStatus"
                visible: dialog.hasAccount
                Layout.fillWidth: true
                spacing: 12

                IconImage {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 2
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                    sourceSize.width: 24
                    sourceSize.height: 24
                    source: "qrc:/icons/cloud_done.svg"
                    color: NimbralTheme.accent
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2

                    Label {
                        Layout.fillWidth: true
                        text: "Автосинхронизация включена"
                        wrapMode: Text.Wrap
                        font.pixelSize: NimbralTheme.fontLarge
                        font.weight: Font.DemiBold
                        color: NimbralTheme.textPrimary
                    }
                    Label {
                        objectName: "syncAccountEmail"
                        Layout.fillWidth: true
                        text: dialog.dialogs.accountEmail
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAnywhere
                        font.pixelSize: NimbralTheme.fontBody
                        color: NimbralTheme.textSecondary
                    }
                }
            }

            // Selectable, so that the ids can be copied for support.
            TextEdit {
                objectName: "syncDeviceInfo"
                visible: dialog.hasAccount
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                activeFocusOnTab: false
                wrapMode: TextEdit.WrapAnywhere
                text: "Это устройство: " + dialog.dialogs.deviceId + "\nВерсия vault: "
                      + dialog.dialogs.vaultVersion
                textFormat: TextEdit.PlainText
                font.pixelSize: NimbralTheme.fontBody
                color: NimbralTheme.textPrimary
                selectionColor: NimbralTheme.selection
                selectedTextColor: NimbralTheme.textPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Label {
                objectName: "syncServerText"
                visible: dialog.hasAccount
                Layout.fillWidth: true
                text: "Сервер: " + dialog.dialogs.serverAddress
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                font.pixelSize: NimbralTheme.fontBody
                color: NimbralTheme.textSecondary
            }

            SyncTextField {
                id: serverField
                objectName: "syncServerField"
                visible: !dialog.hasAccount
                Layout.fillWidth: true
                label: "Адрес сервера"
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                                  | Qt.ImhNoPredictiveText
                onSubmitted: emailField.forceActiveFocus()
            }
            SyncTextField {
                id: emailField
                objectName: "syncEmailField"
                visible: !dialog.hasAccount
                Layout.fillWidth: true
                label: "Почта"
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                                  | Qt.ImhNoPredictiveText
                onSubmitted: passwordField.forceActiveFocus()
            }
            SyncTextField {
                id: passwordField
                objectName: "syncPasswordField"
                Layout.fillWidth: true
                label: dialog.hasAccount ? "Sync-пароль для переподключения" : "Sync-пароль"
                masked: true
                onSubmitted: dialog.submit(QmlSyncDialogs.Connect)
            }
            SyncTextField {
                id: deviceField
                objectName: "syncDeviceNameField"
                Layout.fillWidth: true
                label: "Имя этого устройства"
                onSubmitted: dialog.submit(QmlSyncDialogs.Connect)
            }

            ActionButton {
                objectName: "syncChangePasswordButton"
                visible: dialog.hasAccount
                Layout.alignment: Qt.AlignLeft
                kind: "filled"
                text: "Сбросить sync-пароль"
                icon.source: "qrc:/icons/key.svg"
                Accessible.name: text
                onClicked: dialog.submit(QmlSyncDialogs.ChangePassword)
            }
        }
    }

    // The actions in one row when it fits in the window, else one above the other, in the same
    // order (Tab follows it).
    buttons: [
        GridLayout {
            id: actions

            readonly property real rowWidth: {
                let width = 0;
                let count = 0;
                for (let i = 0; i < actions.children.length; ++i) {
                    const child = actions.children[i];
                    if (child.visible) {
                        width += child.implicitWidth;
                        ++count;
                    }
                }
                return width + Math.max(0, count - 1) * actions.columnSpacing;
            }
            readonly property bool stacked: actions.rowWidth > dialog.availableWidth

            // Stacked, the buttons span the dialog's width.
            Layout.preferredWidth: actions.stacked ? dialog.availableWidth : -1
            columns: actions.stacked ? 1 : -1
            columnSpacing: 8
            rowSpacing: 4

            ActionButton {
                objectName: "syncCloseButton"
                Layout.fillWidth: actions.stacked
                kind: "text"
                text: "Закрыть"
                Accessible.name: text
                onClicked: dialog.close()
            }
            ActionButton {
                objectName: "syncResetPasswordButton"
                Layout.fillWidth: actions.stacked
                visible: !dialog.hasAccount
                kind: "text"
                text: "Сбросить sync-пароль"
                icon.source: "qrc:/icons/key.svg"
                Accessible.name: text
                onClicked: dialog.submit(QmlSyncDialogs.ChangePassword)
            }
            ActionButton {
                objectName: "syncLogoutButton"
                Layout.fillWidth: actions.stacked
                visible: dialog.hasAccount
                kind: "text"
                text: "Отключить"
                Accessible.name: text
                onClicked: dialog.submit(QmlSyncDialogs.Logout)
            }
            ActionButton {
                objectName: "syncReconnectButton"
                Layout.fillWidth: actions.stacked
                visible: dialog.hasAccount
                kind: "outlined"
                text: "Переподключиться"
                icon.source: "qrc:/icons/login.svg"
                Accessible.name: text
                onClicked: dialog.submit(QmlSyncDialogs.Connect)
            }
            ActionButton {
                objectName: "syncConnectButton"
                Layout.fillWidth: actions.stacked
                visible: !dialog.hasAccount
                kind: "filled"
                text: "Подключиться"
                Accessible.name: text
                onClicked: dialog.submit(QmlSyncDialogs.Connect)
            }
            ActionButton {
                objectName: "syncNowButton"
                Layout.fillWidth: actions.stacked
                visible: dialog.hasAccount
                kind: "filled"
                text: "Синхронизировать сейчас"
                icon.source: "qrc:/icons/sync.svg"
                Accessible.name: text
                onClicked: dialog.submit(QmlSyncDialogs.Upload)
            }
        }
    ]
}
