import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Nimbral

// The settings dialog: biometric unlock, the encrypted backup and the trusted devices, one card
// each, in a scrolling column at most 520 px wide. Shows the state of one opening; every action
// goes to that state. Escape or "Закрыть" closes it.
Dialog {
    id: dialog
    objectName: "settingsDialog"

    // The state of this opening; null while none is open.
    property SettingsDialogState settings: null

    readonly property BiometricSettingsPane biometric: settings ? settings.biometric : null
    readonly property BackupSettingsPane backup: settings ? settings.backup : null
    readonly property DeviceSettingsPane devices: settings ? settings.devices : null

    title: "Настройки"
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(520 + leftPadding + rightPadding, parent ? parent.width - 32 : 568)
    height: Math.min(implicitHeight, parent ? parent.height - 48 : 720)
    padding: 24
    topPadding: 8
    bottomPadding: 0
    closePolicy: Popup.CloseOnEscape

    onOpened: scroller.forceActiveFocus()

    background: Rectangle {
        radius: NimbralTheme.cardRadius
        color: NimbralTheme.page
    }

    header: Label {
        text: dialog.title
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        bottomPadding: 8
        font.pixelSize: 20
        font.bold: true
        color: NimbralTheme.textPrimary
    }

    contentItem: ScrollView {
        id: scroller
        objectName: "settingsScroll"
        clip: true
        contentWidth: availableWidth
        implicitHeight: cards.implicitHeight

        ColumnLayout {
            id: cards
            width: scroller.availableWidth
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
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        color: NimbralTheme.textSecondary
                    }
                    Switch {
                        objectName: "biometricSwitch"
                        // The pane decides; a click only asks it.
                        checkable: false
                        checked: dialog.biometric ? dialog.biometric.enabled : false
                        enabled: dialog.biometric ? dialog.biometric.switchEnabled : false
                        Accessible.name: "Вход по биометрии"
                        onClicked: dialog.biometric.toggle()
                    }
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

                    AccessButton {
                        objectName: "exportBackupButton"
                        kind: "outlined"
                        labelSize: 15
                        text: "Экспортировать backup"
                        onClicked: dialog.backup.exportBackup()
                    }
                    AccessButton {
                        objectName: "importBackupButton"
                        kind: "outlined"
                        labelSize: 15
                        text: "Импортировать backup"
                        onClicked: dialog.backup.importBackup()
                    }
                }
            }

            SettingsCard {
                objectName: "devicesCard"
                Layout.fillWidth: true
                title: "Безопасность устройств"

                Label {
                    objectName: "deviceCount"
                    Layout.fillWidth: true
                    text: dialog.devices ? dialog.devices.countText : ""
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    color: NimbralTheme.textSecondary
                }
                AccessButton {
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
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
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
                                elide: Text.ElideRight
                                font.pixelSize: 15
                                color: NimbralTheme.textPrimary
                            }
                            Label {
                                objectName: "deviceStatus"
                                Layout.fillWidth: true
                                text: row.statusText
                                font.pixelSize: 13
                                color: NimbralTheme.textSecondary
                            }
                        }
                        Label {
                            objectName: "deviceCurrent"
                            visible: row.currentText !== ""
                            text: row.currentText
                            font.pixelSize: 13
                            font.bold: true
                            color: NimbralTheme.accent
                        }
                    }
                }
            }
        }
    }

    footer: Pane {
        padding: 16
        leftPadding: 24
        rightPadding: 24
        background: Item {}

        RowLayout {
            anchors.right: parent.right

            AccessButton {
                objectName: "settingsCloseButton"
                kind: "text"
                text: "Закрыть"
                onClicked: dialog.close()
            }
        }
    }
}
