// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral.Access
import Nimbral.Controls

// The access screen: create mode (no local vault) or open mode, in one card centred on the painted
// background. It shows the gate's fields and forwards every action to the gate; while the gate is
// busy, every action but the eye button is disabled. In create mode the master password is typed
// twice: Enter in the first field goes to the second, Enter there creates.
Item {
    id: page

    required property VaultSessionGate gate

    readonly property bool openMode: gate.hasLocalVault
    readonly property bool actionsEnabled: !gate.busy

    function submit() {
        if (page.actionsEnabled)
            page.gate.submit();
    }

    // Gives the master password the keyboard focus, so that typing goes where it is asked for.
    function focusMasterPassword() {
        masterField.forceActiveFocus();
    }

    // Whether the master password should take the keyboard focus once an action ended: the focus
    // rests on this page or above it, on no control (the action's button was disabled while the
    // gate was busy, or hidden by the change of mode), or on the button of an action that failed.
    // A popup's focus is left alone.
    function focusLostAfterAction() {
        const focused = page.Window.activeFocusItem;
        if (focused === null)
            return true;
        for (let item = page; item !== null; item = item.parent) {
            if (item === focused)
                return true;
        }
        if (!page.gate.hasErrorText || !(focused instanceof Button))
            return false;
        for (let item = focused.parent; item !== null; item = item.parent) {
            if (item === page)
                return true;
        }
        return false;
    }

    // After an error, a download from sync or any other action, the master password is where the
    // next key goes.
    Connections {
        target: page.gate
        function onStateChanged() {
            if (!page.gate.busy && page.focusLostAfterAction())
                page.focusMasterPassword();
        }
    }

    AccessLayout {
        id: layout
        windowWidth: page.Window.width
        windowHeight: page.Window.height
    }

    VaultAccessBackground {
        anchors.fill: parent
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, card.height + 2 * margin)
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        readonly property int margin: layout.compact ? 16 : 32

        ScrollBar.vertical: ScrollBar {}

        Rectangle {
            id: card
            objectName: "accessCard"
            width: Math.min(layout.cardMaxWidth, scroller.width - 2 * scroller.margin)
            height: content.implicitHeight + 2 * padding
            x: (scroller.width - width) / 2
            y: Math.max(scroller.margin, (scroller.height - height) / 2)
            radius: NimbralTheme.cardRadius
            color: NimbralTheme.surface
            border.color: NimbralTheme.cardOutline
            border.width: 1

            readonly property int padding: layout.compact ? 24 : 44

            // A soft shadow under the card.
            Rectangle {
                z: -1
                anchors.fill: parent
                anchors.topMargin: 6
                anchors.bottomMargin: -10
                anchors.leftMargin: -2
                anchors.rightMargin: -2
                radius: parent.radius + 4
                color: NimbralTheme.cardShadow
                opacity: 0.07
            }

            ColumnLayout {
                id: content
                x: card.padding
                y: card.padding
                width: card.width - 2 * card.padding
                spacing: 0

                NimbralLogo {
                    objectName: "accessLogo"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: layout.logoWidth
                    Layout.preferredHeight: layout.logoHeight
                }

                Label {
                    objectName: "accessHeading"
                    Layout.topMargin: layout.sectionGap
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: page.openMode ? "Открыть vault" : "Создать vault"
                    textFormat: Text.PlainText
                    font.pixelSize: layout.headingFontSize
                    font.bold: true
                    color: NimbralTheme.textPrimary
                    wrapMode: Text.Wrap
                }

                Label {
                    objectName: "accessSubtitle"
                    Layout.topMargin: 8
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: page.openMode
                          ? "Введите мастер-пароль или восстановите доступ через recovery key"
                          : "Придумайте мастер-пароль и сохраните recovery key"
                    font.pixelSize: NimbralTheme.fontLarge
                    color: NimbralTheme.textSecondary
                    wrapMode: Text.Wrap
                }

                AccessTextField {
                    id: masterField
                    objectName: "masterPasswordField"
                    Layout.topMargin: layout.sectionGap
                    Layout.fillWidth: true
                    focus: true
                    label: page.openMode ? "Мастер-пароль" : "Новый мастер-пароль"
                    leadingIcon: "qrc:/icons/lock.svg"
                    masked: true
                    revealed: page.gate.showMasterPassword
                    showEyeButton: true
                    eyeShowTip: "Показать мастер-пароль"
                    eyeHideTip: "Скрыть мастер-пароль"
                    text: page.gate.masterPassword
                    onTextEdited: page.gate.masterPassword = text
                    onSubmitted: {
                        if (page.openMode)
                            page.submit();
                        else
                            confirmationField.forceActiveFocus();
                    }
                    onToggleVisibility: page.gate.toggleMasterPasswordVisibility()
                }

                PasswordStrengthBar {
                    objectName: "passwordStrengthBar"
                    visible: !page.openMode && page.gate.masterPassword.length > 0
                    Layout.topMargin: 10
                    Layout.fillWidth: true
                    score: page.gate.masterPasswordScore
                    verdict: page.gate.masterPasswordVerdict
                }

                // Shown or masked with the first field, by its eye button.
                AccessTextField {
                    id: confirmationField
                    objectName: "masterPasswordConfirmationField"
                    visible: !page.openMode
                    Layout.topMargin: 14
                    Layout.fillWidth: true
                    label: "Повторите мастер-пароль"
                    leadingIcon: "qrc:/icons/lock.svg"
                    masked: true
                    revealed: page.gate.showMasterPassword
                    text: page.gate.masterPasswordConfirmation
                    onTextEdited: page.gate.masterPasswordConfirmation = text
                    onSubmitted: page.submit()
                }

                // The key field has the card's whole width, so that a generated key shows whole;
                // its actions are labelled buttons below it (an icon's tooltip there had no room
                // that covered nothing).
                AccessTextField {
                    id: recoveryKeyField
                    objectName: "recoveryKeyField"
                    visible: !page.openMode
                    Layout.topMargin: 14
                    Layout.fillWidth: true
                    label: "Recovery key (необязательно)"
                    leadingIcon: "qrc:/icons/key.svg"
                    text: page.gate.recoveryKey
                    onTextEdited: page.gate.recoveryKey = text
                    // The key is written down from here: a key longer than the field has room
                    // for is drawn smaller, whole, rather than cut off.
                    font.pixelSize: {
                        const room = width - leftPadding - rightPadding;
                        const full = keyWidthAtFullSize.advanceWidth;
                        if (room <= 0 || full <= room)
                            return NimbralTheme.fontHeading;
                        return Math.max(NimbralTheme.fontTiny,
                                        Math.floor(NimbralTheme.fontHeading * room / full));
                    }

                    TextMetrics {
                        id: keyWidthAtFullSize
                        font.family: recoveryKeyField.font.family
                        font.pixelSize: NimbralTheme.fontHeading
                        text: recoveryKeyField.text
                    }
                }

                Flow {
                    visible: !page.openMode
                    Layout.topMargin: 6
                    Layout.fillWidth: true
                    spacing: 8

                    // A typed key is only as strong as its length; a generated one is strong
                    // and shown in clear so that it can be written down.
                    ActionButton {
                        objectName: "generateRecoveryKeyButton"
                        kind: "text"
                        text: "Сгенерировать"
                        Accessible.name: "Сгенерировать recovery key"
                        icon.source: "qrc:/icons/key.svg"
                        labelSize: NimbralTheme.fontBody
                        enabled: page.actionsEnabled
                        onClicked: page.gate.generateRecoveryKey()
                    }
                    // Copied as a secret: the clipboard is cleared again after a while.
                    ActionButton {
                        objectName: "copyRecoveryKeyButton"
                        kind: "text"
                        text: "Скопировать"
                        Accessible.name: "Скопировать recovery key"
                        icon.source: "qrc:/icons/copy.svg"
                        labelSize: NimbralTheme.fontBody
                        enabled: page.gate.recoveryKey.trim().length > 0
                        onClicked: page.gate.copyRecoveryKey()
                    }
                }

                // A locked keyring's unlock prompt may be up: the vault opens by its master
                // password meanwhile, biometric unlock once the keyring has answered.
                Label {
                    objectName: "keyringWaitingText"
                    visible: page.openMode && page.gate.waitingForKeyring
                    Layout.topMargin: 12
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: "Ожидание связки ключей системы: ответьте на её запрос или откройте vault мастер-паролем."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: NimbralTheme.fontBody
                    color: NimbralTheme.textSecondary
                }

                AccessError {
                    objectName: "errorBox"
                    visible: page.gate.hasErrorText
                    Layout.topMargin: 16
                    Layout.fillWidth: true
                    text: page.gate.errorText
                }

                ActionButton {
                    objectName: "mainButton"
                    Layout.topMargin: layout.sectionGap
                    Layout.fillWidth: true
                    Layout.preferredHeight: layout.mainButtonHeight
                    kind: "filled"
                    text: page.openMode ? "Открыть vault" : "Создать vault"
                    icon.source: page.openMode ? "qrc:/icons/lock_open.svg" : "qrc:/icons/plus.svg"
                    labelSize: layout.mainButtonFontSize
                    labelWeight: Font.ExtraBold
                    busy: page.gate.busy
                    enabled: page.actionsEnabled
                    onClicked: page.submit()
                }

                ActionButton {
                    objectName: "biometricButton"
                    visible: page.openMode && page.gate.hasBiometricPackage
                    Layout.topMargin: 14
                    Layout.fillWidth: true
                    Layout.preferredHeight: layout.biometricButtonHeight
                    kind: "outlined"
                    text: "Открыть по биометрии"
                    icon.source: "qrc:/icons/fingerprint.svg"
                    enabled: page.actionsEnabled
                    onClicked: page.gate.biometricUnlock()
                }

                AccessDivider {
                    objectName: "accessDivider"
                    visible: page.openMode
                    Layout.topMargin: layout.dividerGap
                    Layout.fillWidth: true
                }

                ActionButton {
                    objectName: "recoverButton"
                    visible: page.openMode
                    Layout.topMargin: 10
                    Layout.alignment: Qt.AlignHCenter
                    kind: "text"
                    text: "Восстановить через recovery key"
                    icon.source: "qrc:/icons/key.svg"
                    enabled: page.actionsEnabled
                    onClicked: page.gate.recover()
                }

                ActionButton {
                    objectName: "downloadButton"
                    visible: !page.openMode
                    Layout.topMargin: 14
                    Layout.fillWidth: true
                    Layout.preferredHeight: layout.biometricButtonHeight
                    kind: "outlined"
                    text: "Скачать vault из sync"
                    icon.source: "qrc:/icons/cloud_download.svg"
                    enabled: page.actionsEnabled
                    onClicked: page.gate.downloadFromSync()
                }
            }
        }
    }

    // Asked before a vault is created with a weak master password.
    ConfirmationDialog {
        objectName: "weakPasswordDialog"
        parent: Overlay.overlay
        prompt: page.gate.weakPasswordPrompt
    }
    // A question left open when the page goes would refuse every later one.
    Component.onDestruction: {
        if (page.gate.weakPasswordPrompt.isOpen)
            page.gate.weakPasswordPrompt.dismiss();
    }

    // A passing message (after a download from sync), at the bottom like the workspace's snacks.
    Rectangle {
        objectName: "noticeBar"
        visible: page.gate.noticeText.length > 0
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(noticeLabel.implicitWidth + 40, page.width - 32)
        height: noticeLabel.implicitHeight + 28
        radius: 8
        color: NimbralTheme.snackFill
        Accessible.role: Accessible.AlertMessage
        Accessible.name: noticeLabel.text

        Label {
            id: noticeLabel
            objectName: "noticeText"
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            text: page.gate.noticeText
            textFormat: Text.PlainText
            font.pixelSize: NimbralTheme.fontBody
            color: "white"
        }
    }
}
