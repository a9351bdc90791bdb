// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Nimbral.Controls
import Nimbral.Settings

// The settings dialog: biometric unlock, the encrypted backup, the trusted devices and the app's
// automatic lock, one card each, in one or two scrolling columns at most 520 px wide. Shows the
// state of one opening; every action goes to that state. Escape or "Закрыть" closes it.
DialogBase {
    id: dialog
    objectName: "settingsDialog"

    // The state of this opening; null while none is open.
    property SettingsDialogState settings: null

    readonly property BiometricSettingsPane biometric: settings ? settings.biometric : null
    readonly property BackupSettingsPane backup: settings ? settings.backup : null
    readonly property DeviceSettingsPane devices: settings ? settings.devices : null
    readonly property AutoLockPreference autoLock: settings ? settings.autoLock : null

    // Two columns of 440 to 520 px where the window has room for both (and the scrollbar).
    readonly property bool twoColumns: parent !== null
                                       && parent.width >= 2 * 440 + 16 + 24 + leftPadding
                                          + rightPadding + 32

    title: "Настройки"
    preferredContentWidth: twoColumns ? 2 * 520 + 16 + 24 : 520
    height: Math.min(implicitHeight, parent ? parent.height - 48 : 720)
    bottomPadding: 0

    onOpened: scroller.forceActiveFocus()

    cardColor: NimbralTheme.page

    contentItem: ScrollView { // qmllint disable deferred-property-id
        id: scroller
        objectName: "settingsScroll"
        clip: true
        contentWidth: availableWidth
        implicitHeight: cards.implicitHeight
        // The scrollbar has its own strip beside the cards: Material draws it over the content.
        rightPadding: ScrollBar.vertical.width + 4

        // Two columns where the window has room for them, so that the device list starts at
        // the top rather than below the fold (the vault's panes on the left, the devices and the
        // app's own setting on the right); one column, in this order, where it has not.
        GridLayout {
            id: cards
            width: scroller.availableWidth
            columns: dialog.twoColumns ? 2 : 1
            columnSpacing: 16
            rowSpacing: 16

            ColumnLayout {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                spacing: 16

                SettingsCard {
                    objectName: "biometricCard"
                    Layout.fillWidth: true
                    title: "Вход по биометрии"

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12

                        Label {
                            objectName: "biometricStatus"
                            Layout.fillWidth: true
                            text: dialog.biometric ? dialog.biometric.statusText : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: NimbralTheme.fontBody
                            color: NimbralTheme.textSecondary
                        }
                        Switch {
                            objectName: "biometricSwitch"
                            // The pane decides; a click only asks it.
                            checkable: false
                            checked: dialog.biometric ? dialog.biometric.enabled : false
                            enabled: dialog.biometric ? dialog.biometric.switchEnabled : false
                            Accessible.name: "Вход по биометрии"
                            Accessible.description: dialog.biometric ? dialog.biometric.note : ""
                            // A screen reader's press asks the pane, as a click does.
                            Accessible.onPressAction: {
                                if (enabled)
                                    clicked();
                            }
                            onClicked: dialog.biometric.toggle()
                        }
                    }
                    Label {
                        objectName: "biometricNote"
                        Layout.fillWidth: true
                        visible: text !== ""
                        text: dialog.biometric ? dialog.biometric.note : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: NimbralTheme.fontSmall
                        color: NimbralTheme.textSecondary
                    }
                    ProgressBar {
                        objectName: "biometricProgress"
                        Layout.fillWidth: true
                        visible: dialog.biometric ? dialog.biometric.busy : false
                        indeterminate: true
                    }
                }

                SettingsCard {
                    objectName: "backupCard"
                    Layout.fillWidth: true
                    title: "Зашифрованный backup"

                    Flow {
                        Layout.fillWidth: true
                        spacing: 8

                        ActionButton {
                            objectName: "exportBackupButton"
                            kind: "outlined"
                            labelSize: 15
                            text: "Экспортировать backup"
                            onClicked: dialog.backup.exportBackup()
                        }
                        ActionButton {
                            objectName: "importBackupButton"
                            kind: "outlined"
                            labelSize: 15
                            text: "Импортировать backup"
                            onClicked: dialog.backup.importBackup()
                        }
                    }
                }

                MasterPasswordCard {
                    Layout.fillWidth: true
                    pane: dialog.settings ? dialog.settings.masterPassword : null
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                spacing: 16

                SettingsCard {
                    objectName: "devicesCard"
                    Layout.fillWidth: true
                    title: "Безопасность устройств"

                    Label {
                        objectName: "deviceCount"
                        Layout.fillWidth: true
                        text: dialog.devices ? dialog.devices.countText : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: NimbralTheme.fontBody
                        color: NimbralTheme.textSecondary
                    }
                    ActionButton {
                        objectName: "revokeDevicesButton"
                        kind: "outlined"
                        labelSize: 15
                        text: "Отозвать другие устройства"
                        onClicked: dialog.devices.revokeOtherDevices()
                    }
                    Label {
                        objectName: "devicesEmpty"
                        Layout.fillWidth: true
                        visible: dialog.devices ? dialog.devices.empty : false
                        text: dialog.devices ? dialog.devices.emptyText : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: NimbralTheme.fontBody
                        color: NimbralTheme.textSecondary
                    }
                    Repeater {
                        model: dialog.devices ? dialog.devices.devices : null

                        delegate: RowLayout {
                            id: row
                            objectName: "deviceRow"

                            required property string name
                            required property string statusText
                            required property string currentText
                            required property string iconSource

                            Layout.fillWidth: true
                            spacing: 14

                            IconImage {
                                objectName: "deviceIcon"
                                Layout.preferredWidth: 24
                                Layout.preferredHeight: 24
                                source: row.iconSource
                                sourceSize.width: 24
                                sourceSize.height: 24
                                color: NimbralTheme.accent
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2

                                Label {
                                    objectName: "deviceName"
                                    Layout.fillWidth: true
                                    text: row.name
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: NimbralTheme.fontField
                                    color: NimbralTheme.textPrimary
                                }
                                Label {
                                    objectName: "deviceStatus"
                                    Layout.fillWidth: true
                                    text: row.statusText
                                    textFormat: Text.PlainText
                                    font.pixelSize: NimbralTheme.fontSmall
                                    color: NimbralTheme.textSecondary
                                }
                            }
                            Label {
                                objectName: "deviceCurrent"
                                visible: row.currentText !== ""
                                text: row.currentText
                                textFormat: Text.PlainText
                                font.pixelSize: NimbralTheme.fontSmall
                                font.bold: true
                                color: NimbralTheme.accent
                            }
                        }
                    }
                }

                // The app's own setting, for every vault: the time without input before the open
                // vault locks by itself.
                SettingsCard {
                    objectName: "autoLockCard"
                    Layout.fillWidth: true
                    visible: dialog.autoLock !== null
                    title: "Автоблокировка"

                    Flow {
                        Layout.fillWidth: true
                        spacing: 4

                        Repeater {
                            model: dialog.autoLock ? dialog.autoLock.labels : []

                            // The delegate reaches the dialog's id; qmllint counts that as
                            // unqualified access.
                            // qmllint disable unqualified
                            delegate: RadioButton {
                                id: choice
                                objectName: "autoLockChoice"

                                required property string modelData
                                required property int index

                                text: choice.modelData
                                // The preference decides; a click only asks it.
                                checkable: false
                                checked: dialog.autoLock !== null
                                         && dialog.autoLock.choice === choice.index
                                font.pixelSize: NimbralTheme.fontBody
                                Accessible.name: choice.modelData
                                onClicked: dialog.autoLock.choose(choice.index)
                            }
                            // qmllint enable unqualified
                        }
                    }
                }

                ManagerImportCard {
                    Layout.fillWidth: true
                    pane: dialog.settings ? dialog.settings.managerImport : null
                }

                CsvExportCard {
                    Layout.fillWidth: true
                    pane: dialog.settings ? dialog.settings.csvExport : null
                }
            }
        }
    }

    buttons: [
        ActionButton {
            objectName: "settingsCloseButton"
            kind: "text"
            text: "Закрыть"
            onClicked: dialog.close()
        }
    ]
}
