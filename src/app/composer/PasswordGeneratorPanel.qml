// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral.Composer
import Nimbral.Controls

// The password generator's small panel: a password (its length and classes of characters) or a
// phrase of words (their count and separator), the value drawn with its entropy, "Ещё раз" to
// draw again and "Вставить", which asks the owner to put the value's line at its caret
// (insertRequested) and closes. Enter anywhere in the panel inserts; Escape closes. Every option
// is the state's: a control only asks it. Below, "Добавить одноразовый код" takes a key typed in
// or read from a QR code (an image file or the clipboard's image) and asks the owner to put its
// line "totp: otpauth://…" at the caret (oneTimeCodeInsertRequested).
Popup {
    id: panel
    objectName: "passwordGeneratorPanel"

    required property PasswordGeneratorState generator

    signal insertRequested
    signal oneTimeCodeInsertRequested

    function insert() {
        panel.insertRequested();
        panel.close();
    }

    // A switch of one option; the state decides (the last class of characters stays on).
    component OptionSwitch: Switch {
        id: optionSwitch

        property bool on
        signal toggleRequested(bool on)

        Layout.fillWidth: true
        checkable: false
        checked: on
        font.pixelSize: NimbralTheme.fontBody
        Accessible.name: text
        Accessible.onPressAction: {
            if (optionSwitch.enabled)
                optionSwitch.clicked();
        }
        onClicked: optionSwitch.toggleRequested(!optionSwitch.checked)
    }

    // Room for the key's three buttons on one row.
    width: 520
    padding: 16
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

    onAboutToShow: panel.generator.regenerate()
    onOpened: passwordMode.forceActiveFocus(Qt.TabFocusReason)

    background: Rectangle {
        radius: NimbralTheme.radius
        color: NimbralTheme.surface
        border.color: NimbralTheme.cardOutline
    }

    contentItem: ColumnLayout { // qmllint disable deferred-property-id
        spacing: 6
        Keys.onReturnPressed: panel.insert()
        Keys.onEnterPressed: panel.insert()

        Label {
            text: "Сгенерировать пароль"
            textFormat: Text.PlainText
            font.pixelSize: NimbralTheme.fontLarge
            font.weight: Font.DemiBold
            color: NimbralTheme.textPrimary
        }

        RowLayout {
            spacing: 12
            RadioButton {
                id: passwordMode
                objectName: "generatorPasswordMode"
                text: "Пароль"
                checked: !panel.generator.passphrase
                font.pixelSize: NimbralTheme.fontBody
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onClicked: panel.generator.passphrase = false
            }
            RadioButton {
                objectName: "generatorPassphraseMode"
                text: "Фраза из слов"
                checked: panel.generator.passphrase
                font.pixelSize: NimbralTheme.fontBody
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onClicked: panel.generator.passphrase = true
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            visible: !panel.generator.passphrase
            spacing: 0

            Label {
                text: "Длина"
                textFormat: Text.PlainText
                font.pixelSize: NimbralTheme.fontSmall
                color: NimbralTheme.textSecondary
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Slider {
                    objectName: "generatorLengthSlider"
                    Layout.fillWidth: true
                    from: panel.generator.minimumLength
                    to: panel.generator.maximumLength
                    stepSize: 1
                    snapMode: Slider.SnapAlways
                    value: panel.generator.length
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: "Длина"
                    onMoved: panel.generator.length = Math.round(value)
                }
                SpinBox {
                    objectName: "generatorLength"
                    from: panel.generator.minimumLength
                    to: panel.generator.maximumLength
                    value: panel.generator.length
                    editable: true
                    Accessible.name: "Длина"
                    onValueModified: panel.generator.length = value
                }
            }
            OptionSwitch {
                objectName: "generatorLower"
                text: "Строчные буквы"
                on: panel.generator.lower
                enabled: !on || panel.generator.classCount > 1
                onToggleRequested: on => panel.generator.lower = on
            }
            OptionSwitch {
                objectName: "generatorUpper"
                text: "Заглавные буквы"
                on: panel.generator.upper
                enabled: !on || panel.generator.classCount > 1
                onToggleRequested: on => panel.generator.upper = on
            }
            OptionSwitch {
                objectName: "generatorDigits"
                text: "Цифры"
                on: panel.generator.digits
                enabled: !on || panel.generator.classCount > 1
                onToggleRequested: on => panel.generator.digits = on
            }
            OptionSwitch {
                objectName: "generatorSymbols"
                text: "Символы"
                on: panel.generator.symbols
                enabled: !on || panel.generator.classCount > 1
                onToggleRequested: on => panel.generator.symbols = on
            }
            OptionSwitch {
                objectName: "generatorWithoutSimilar"
                text: "без похожих символов"
                on: panel.generator.withoutSimilar
                onToggleRequested: on => panel.generator.withoutSimilar = on
            }
        }

        GridLayout {
            Layout.fillWidth: true
            visible: panel.generator.passphrase
            columns: 2
            columnSpacing: 12

            Label {
                text: "Слов"
                textFormat: Text.PlainText
                font.pixelSize: NimbralTheme.fontBody
                color: NimbralTheme.textPrimary
            }
            SpinBox {
                objectName: "generatorWords"
                from: panel.generator.minimumWords
                to: panel.generator.maximumWords
                value: panel.generator.words
                editable: true
                Accessible.name: "Слов"
                onValueModified: panel.generator.words = value
            }
            Label {
                text: "Разделитель"
                textFormat: Text.PlainText
                font.pixelSize: NimbralTheme.fontBody
                color: NimbralTheme.textPrimary
            }
            TextField {
                objectName: "generatorSeparator"
                Layout.preferredWidth: 80
                text: panel.generator.separator
                maximumLength: 3
                font.family: "monospace"
                Accessible.name: "Разделитель"
                onTextEdited: panel.generator.separator = text
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 6
            implicitHeight: valueText.implicitHeight + 16
            radius: NimbralTheme.radius
            color: NimbralTheme.fieldFill

            Label {
                id: valueText
                objectName: "generatedValue"
                anchors.fill: parent
                anchors.margins: 8
                text: panel.generator.value
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                font.family: "monospace"
                font.pixelSize: NimbralTheme.fontField
                color: NimbralTheme.textPrimary
            }
        }
        Label {
            objectName: "generatedEntropy"
            text: panel.generator.entropyText
            textFormat: Text.PlainText
            font.pixelSize: NimbralTheme.fontSmall
            color: NimbralTheme.textSecondary
        }
        PasswordStrengthBar {
            objectName: "generatedStrength"
            Layout.fillWidth: true
            score: panel.generator.strengthScore
            verdict: panel.generator.strengthVerdict
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 8
            Item {
                Layout.fillWidth: true
            }
            ActionButton {
                objectName: "generatorRegenerate"
                kind: "text"
                text: "Ещё раз"
                onClicked: panel.generator.regenerate()
            }
            ActionButton {
                objectName: "generatorInsert"
                kind: "filled"
                text: "Вставить"
                onClicked: panel.insert()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 6
            implicitHeight: 1
            color: NimbralTheme.cardOutline
        }
        Label {
            text: "Добавить одноразовый код"
            textFormat: Text.PlainText
            font.pixelSize: NimbralTheme.fontBody
            font.weight: Font.DemiBold
            color: NimbralTheme.textPrimary
        }
        TextField {
            id: oneTimeCodeField
            objectName: "oneTimeCodeInput"
            Layout.fillWidth: true
            // A long URI scrolls inside the field instead of widening the panel.
            Layout.preferredWidth: 0
            text: panel.generator.oneTimeCodeInput
            placeholderText: "Секрет или otpauth://…"
            font.family: "monospace"
            font.pixelSize: NimbralTheme.fontSmall
            Accessible.name: "Добавить одноразовый код"
            onTextEdited: panel.generator.oneTimeCodeInput = text
            // Enter here adds the key, not the password above.
            Keys.onReturnPressed: event => {
                event.accepted = true;
                panel.oneTimeCodeInsertRequested();
            }
            Keys.onEnterPressed: event => {
                event.accepted = true;
                panel.oneTimeCodeInsertRequested();
            }
        }
        Label {
            objectName: "oneTimeCodeError"
            Layout.fillWidth: true
            visible: text.length > 0
            text: panel.generator.oneTimeCodeError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: NimbralTheme.fontSmall
            color: NimbralTheme.errorText
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Label {
                text: "QR-код:"
                textFormat: Text.PlainText
                font.pixelSize: NimbralTheme.fontSmall
                color: NimbralTheme.textSecondary
            }
            ActionButton {
                objectName: "oneTimeCodeFromFile"
                kind: "text"
                text: "Из файла…"
                enabled: !panel.generator.readingQrCode
                onClicked: panel.generator.readQrCodeFromFile()
            }
            ActionButton {
                objectName: "oneTimeCodeFromClipboard"
                kind: "text"
                text: "Из буфера"
                enabled: !panel.generator.readingQrCode
                onClicked: panel.generator.readQrCodeFromClipboard()
            }
            Item {
                Layout.fillWidth: true
            }
            ActionButton {
                objectName: "oneTimeCodeInsert"
                kind: "filled"
                text: "Вставить"
                enabled: oneTimeCodeField.text.trim().length > 0
                onClicked: panel.oneTimeCodeInsertRequested()
            }
        }
    }
}
