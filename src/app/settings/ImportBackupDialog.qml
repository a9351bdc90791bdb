// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral.Controls
import Nimbral.Settings

// Asks for the text of an encrypted backup. "Импортировать" hands the text to the prompt, which
// closes the dialog with it, or keeps the dialog open when the text is only white space; "Отмена"
// and any other way of closing give no text.
DialogBase {
    id: dialog
    objectName: "importBackupDialog"

    property ImportBackupPrompt prompt: null
    property bool submitted: false

    function submit() {
        if (!dialog.visible || !dialog.prompt)
            return;
        if (dialog.prompt.submit(field.text)) {
            dialog.submitted = true;
            dialog.close();
        }
    }

    title: "Импорт зашифрованного backup"

    onAboutToShow: {
        dialog.submitted = false;
        field.text = "";
    }
    onOpened: field.forceActiveFocus()
    onClosed: {
        if (!dialog.submitted && dialog.prompt)
            dialog.prompt.dismiss();
    }

    Connections {
        target: dialog.prompt
        function onRequested() {
            dialog.open();
        }
        // Dismissed from elsewhere (the workspace went).
        function onOpenChanged() {
            if (!dialog.prompt.isOpen && dialog.visible) {
                dialog.submitted = true;
                dialog.close();
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        Label {
            Layout.fillWidth: true
            text: "JSON зашифрованного backup"
            font.pixelSize: NimbralTheme.fontSmall
            color: field.activeFocus ? NimbralTheme.accent : NimbralTheme.textSecondary
        }

        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.maximumWidth: 520
            Layout.preferredHeight: Math.max(field.linesHeight(8),
                                             Math.min(field.implicitHeight, field.linesHeight(12)))
            clip: true

            TextArea {
                id: field
                objectName: "importBackupField"

                function linesHeight(lines) {
                    return metrics.lineSpacing * lines + topPadding + bottomPadding;
                }

                // A backup is one long line of JSON: it breaks anywhere.
                wrapMode: TextEdit.WrapAnywhere
                textFormat: TextEdit.PlainText
                font.family: "monospace"
                font.pixelSize: NimbralTheme.fontSmall
                color: NimbralTheme.textPrimary
                selectionColor: NimbralTheme.selection
                selectedTextColor: NimbralTheme.textPrimary
                leftPadding: 14
                rightPadding: 14
                topPadding: 12
                bottomPadding: 12
                Accessible.name: "JSON зашифрованного backup"
                // Tab moves on to the buttons instead of typing a tab.
                Keys.onTabPressed: event => {
                    event.accepted = true;
                    field.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason);
                }
                Keys.onBacktabPressed: event => {
                    event.accepted = true;
                    field.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason);
                }

                FontMetrics {
                    id: metrics
                    font: field.font
                }

                background: Rectangle {
                    radius: NimbralTheme.radius
                    color: NimbralTheme.fieldFill
                    border.width: field.activeFocus ? 2 : 1
                    border.color: field.activeFocus ? NimbralTheme.accent : NimbralTheme.fieldOutline
                }
            }
        }
    }

    buttons: [
        ActionButton {
            objectName: "importBackupCancel"
            kind: "text"
            text: "Отмена"
            onClicked: dialog.close()
        },
        ActionButton {
            objectName: "importBackupSubmit"
            kind: "filled"
            text: "Импортировать"
            onClicked: dialog.submit()
        }
    ]
}
