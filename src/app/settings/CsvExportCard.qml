// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral.Controls
import Nimbral.Settings

// "Экспорт в CSV": every entry of the vault's spaces as a CSV that the import reads back, behind
// a question that says the file is not encrypted.
SettingsCard {
    id: card
    objectName: "csvExportCard"

    property CsvExportPane pane: null

    title: "Экспорт в CSV"

    Label {
        objectName: "csvExportHint"
        Layout.fillWidth: true
        text: "Файл CSV для другого менеджера паролей. Он не зашифрован."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: NimbralTheme.fontBody
        color: NimbralTheme.textSecondary
    }
    ActionButton {
        objectName: "csvExportButton"
        kind: "outlined"
        labelSize: 15
        text: "Экспорт в CSV"
        enabled: card.pane !== null && !card.pane.busy
        onClicked: card.pane.exportCsv()
    }

    ConfirmationDialog {
        objectName: "csvExportDialog"
        parent: Overlay.overlay
        prompt: card.pane ? card.pane.prompt : null
    }
}
