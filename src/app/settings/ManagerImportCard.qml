// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral.Controls
import Nimbral.Settings

// "Импорт из другого менеджера": the file, its format, then what the format asks (a KDBX
// database's password and key file, a CSV's column roles), then the summary with
// "Импортировать". "Отмена" forgets the file at any step. Everything goes to the pane.
SettingsCard {
    id: card
    objectName: "managerImportCard"

    property ManagerImportPane pane: null

    readonly property int step: pane ? pane.step : ManagerImportPane.Idle
    readonly property bool active: step !== ManagerImportPane.Idle

    title: "Импорт из другого менеджера"

    Label {
        objectName: "managerImportHint"
        Layout.fillWidth: true
        visible: !card.active
        text: "CSV (KeePass, Bitwarden, браузеры или любой другой), Bitwarden JSON или база KDBX. Ничего не сохранится до подтверждения."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: NimbralTheme.fontBody
        color: NimbralTheme.textSecondary
    }
    ActionButton {
        objectName: "managerImportChooseButton"
        visible: !card.active
        kind: "outlined"
        labelSize: 15
        text: "Выбрать файл…"
        enabled: card.pane !== null && !card.pane.busy
        onClicked: card.pane.chooseFile()
    }
    Label {
        objectName: "managerImportFile"
        Layout.fillWidth: true
        visible: card.active && text !== ""
        text: card.pane && card.pane.fileName !== ""
              ? card.pane.fileName + (card.pane.formatText !== "" ? " — " + card.pane.formatText : "")
              : ""
        textFormat: Text.PlainText
        wrapMode: Text.WrapAnywhere
        font.pixelSize: NimbralTheme.fontBody
        font.bold: true
        color: NimbralTheme.textPrimary
    }

    // A KDBX database: its password and, if it has one, its key file.
    SettingsPasswordField {
        id: kdbxPassword
        objectName: "kdbxPasswordField"
        Layout.fillWidth: true
        visible: card.step === ManagerImportPane.KdbxKey
        label: "Пароль базы KDBX"
        onSubmitted: card.pane.openKdbx(text)
    }
    RowLayout {
        Layout.fillWidth: true
        visible: card.step === ManagerImportPane.KdbxKey
        spacing: 8

        Label {
            objectName: "kdbxKeyFileName"
            Layout.fillWidth: true
            text: card.pane && card.pane.keyFileName !== "" ? "Файл-ключ: " + card.pane.keyFileName
                                                            : "Файл-ключ не выбран (необязательно)"
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            font.pixelSize: NimbralTheme.fontBody
            color: NimbralTheme.textSecondary
        }
        ActionButton {
            objectName: "kdbxKeyFileButton"
            kind: "text"
            labelSize: 14
            text: "Выбрать файл-ключ…"
            onClicked: card.pane.chooseKeyFile()
        }
        ActionButton {
            objectName: "kdbxKeyFileClear"
            visible: card.pane !== null && card.pane.keyFileName !== ""
            kind: "text"
            labelSize: 14
            text: "Убрать файл-ключ"
            onClicked: card.pane.clearKeyFile()
        }
    }

    // A CSV of no known header: what each column holds.
    Label {
        objectName: "csvMappingHint"
        Layout.fillWidth: true
        visible: card.step === ManagerImportPane.Mapping
        text: "Заголовок этого CSV не узнан. Укажите, что в каждой колонке."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: NimbralTheme.fontBody
        color: NimbralTheme.textSecondary
    }
    Repeater {
        model: card.step === ManagerImportPane.Mapping && card.pane ? card.pane.columns : []

        // The delegate reaches the card's id, which the linter counts as unqualified access.
        // qmllint disable unqualified
        delegate: RowLayout {
            id: column
            objectName: "csvColumnRow"

            required property string modelData
            required property int index

            Layout.fillWidth: true
            spacing: 12

            Label {
                objectName: "csvColumnName"
                Layout.fillWidth: true
                text: column.modelData
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: NimbralTheme.fontBody
                color: NimbralTheme.textPrimary
            }
            ComboBox {
                id: roleBox
                objectName: "csvColumnRole"
                Layout.preferredWidth: 200
                model: card.pane ? card.pane.roleNames : []
                currentIndex: card.pane ? card.pane.columnRoles[column.index] : 0
                Accessible.name: "Колонка «" + column.modelData + "»: " + displayText
                onActivated: index => card.pane.setColumnRole(column.index, index)
                // A label, not the style's text field: the choice is read with the box's name.
                contentItem: Label {
                    leftPadding: 12
                    rightPadding: 8
                    text: roleBox.displayText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: NimbralTheme.fontBody
                    color: NimbralTheme.textPrimary
                }
            }
        }
        // qmllint enable unqualified
    }

    // The summary before anything is stored.
    Label {
        objectName: "managerImportSummary"
        Layout.fillWidth: true
        visible: text !== ""
        text: card.pane ? card.pane.summaryText : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: NimbralTheme.fontBody
        color: NimbralTheme.textPrimary
    }
    Repeater {
        model: card.pane ? card.pane.summaryLines : []

        delegate: Label {
            objectName: "managerImportSkipped"

            required property string modelData

            Layout.fillWidth: true
            text: modelData
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: NimbralTheme.fontSmall
            color: NimbralTheme.textSecondary
        }
    }

    Label {
        objectName: "managerImportError"
        Layout.fillWidth: true
        visible: text !== ""
        text: card.pane ? card.pane.errorText : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: NimbralTheme.fontBody
        color: NimbralTheme.errorText
    }
    ProgressBar {
        objectName: "managerImportProgress"
        Layout.fillWidth: true
        visible: card.pane !== null && card.pane.busy
        indeterminate: true
    }
    Flow {
        Layout.fillWidth: true
        visible: card.active
        spacing: 8

        ActionButton {
            objectName: "kdbxOpenButton"
            visible: card.step === ManagerImportPane.KdbxKey
            kind: "outlined"
            labelSize: 15
            text: "Открыть базу"
            onClicked: card.pane.openKdbx(kdbxPassword.text)
        }
        ActionButton {
            objectName: "csvMappingApply"
            visible: card.step === ManagerImportPane.Mapping
            kind: "outlined"
            labelSize: 15
            text: "Продолжить"
            onClicked: card.pane.applyMapping()
        }
        ActionButton {
            objectName: "managerImportConfirm"
            visible: card.step === ManagerImportPane.Summary || card.step === ManagerImportPane.Storing
            kind: "filled"
            labelSize: 15
            text: "Импортировать"
            enabled: card.pane !== null && card.pane.canConfirm
            onClicked: card.pane.confirm()
        }
        ActionButton {
            objectName: "managerImportCancel"
            kind: "text"
            labelSize: 15
            text: "Отмена"
            enabled: card.pane !== null && card.step !== ManagerImportPane.Storing
            onClicked: card.pane.cancel()
        }
    }

    // The password is not kept once the database is read or the file forgotten.
    Connections {
        target: card.pane
        function onChanged() {
            if (card.step !== ManagerImportPane.KdbxKey)
                kdbxPassword.text = "";
        }
    }
}
