// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral.Composer
import Nimbral.Controls
import Nimbral.Workspace

// Edits an entry as one text. "Сохранить" hands the text to the presenter, which closes the
// dialog with the edited entry or sets the error line (kept until the next save); "Отмена" and any
// other way of closing give no result. Enter inserts a line break; there is no save shortcut.
// Copying and cutting go through copyRequested (the workspace's clipboard guard), like every copy
// of the workspace, never straight to the clipboard. The key button beside the label opens the
// password generator, whose "Вставить" puts the value's line at the editor's caret.
DialogBase {
    id: dialog
    objectName: "messageEditorDialog"

    required property QmlWorkspaceDialogs dialogs
    // The password generator's options and value, shared with the vault's composer.
    required property PasswordGeneratorState generator

    property bool submitted: false

    signal copyRequested(string text)

    function submit() {
        if (!dialog.visible)
            return;
        if (dialog.dialogs.submitEditor(editor.text)) {
            dialog.submitted = true;
            dialog.close();
        }
    }

    title: "Редактировать сообщение"
    preferredContentWidth: 560

    onAboutToShow: {
        dialog.submitted = false;
        editor.text = dialog.dialogs.editorInitialText;
        editor.cursorPosition = editor.length;
        editor.forceActiveFocus();
    }
    onOpened: editor.forceActiveFocus()
    onClosed: {
        if (!dialog.submitted)
            dialog.dialogs.dismissEditor();
    }

    Connections {
        target: dialog.dialogs
        function onEditorRequested() {
            dialog.open();
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        RowLayout {
            Layout.fillWidth: true

            Label {
                Layout.fillWidth: true
                text: "Текст сообщения"
                font.pixelSize: NimbralTheme.fontSmall
                color: editor.activeFocus ? NimbralTheme.accent : NimbralTheme.textSecondary
            }
            IconButton {
                objectName: "editorPasswordGeneratorButton"
                icon.source: "qrc:/icons/key.svg"
                toolTip: "Сгенерировать пароль"
                highlighted: generatorPanel.opened
                onClicked: generatorPanel.open()

                PasswordGeneratorPanel {
                    id: generatorPanel
                    objectName: "editorPasswordGeneratorPanel"
                    generator: dialog.generator
                    x: parent.width - width
                    y: parent.height + 4
                    // The editor lost its selection with the focus; its caret stays.
                    onInsertRequested: {
                        const at = editor.cursorPosition;
                        const line = dialog.generator.insertion(editor.text, at, at);
                        editor.insert(at, line);
                        editor.cursorPosition = at + line.length;
                    }
                    onOneTimeCodeInsertRequested: {
                        const at = editor.cursorPosition;
                        const line = dialog.generator.oneTimeCodeInsertion(editor.text, at, at);
                        if (line.length > 0) {
                            editor.insert(at, line);
                            editor.cursorPosition = at + line.length;
                            generatorPanel.close();
                        }
                    }
                    onClosed: editor.forceActiveFocus()
                }
            }
        }

        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.maximumWidth: 560
            Layout.preferredHeight: Math.max(editor.linesHeight(6),
                                             Math.min(editor.implicitHeight, editor.linesHeight(12)))
            clip: true

            TextArea {
                id: editor
                objectName: "messageEditorField"

                function linesHeight(lines) {
                    return metrics.lineSpacing * lines + topPadding + bottomPadding;
                }

                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                font.pixelSize: NimbralTheme.fontField
                color: NimbralTheme.textPrimary
                selectionColor: NimbralTheme.selection
                selectedTextColor: NimbralTheme.textPrimary
                leftPadding: 14
                rightPadding: 14
                topPadding: 12
                bottomPadding: 12
                Accessible.name: "Текст сообщения"
                Keys.onPressed: event => {
                    const copying = event.matches(StandardKey.Copy);
                    if (!copying && !event.matches(StandardKey.Cut))
                        return;
                    // Not the text control's own copy: that one bypasses the clipboard guard.
                    event.accepted = true;
                    if (editor.selectedText.length === 0)
                        return;
                    dialog.copyRequested(editor.selectedText);
                    if (!copying)
                        editor.remove(editor.selectionStart, editor.selectionEnd);
                }
                // Tab moves on to the buttons instead of typing a tab.
                Keys.onTabPressed: event => {
                    event.accepted = true;
                    editor.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason);
                }
                Keys.onBacktabPressed: event => {
                    event.accepted = true;
                    editor.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason);
                }

                FontMetrics {
                    id: metrics
                    font: editor.font
                }

                background: Rectangle {
                    radius: NimbralTheme.radius
                    color: NimbralTheme.fieldFill
                    border.width: editor.activeFocus ? 2 : 1
                    border.color: editor.activeFocus ? NimbralTheme.accent : NimbralTheme.fieldOutline
                }
            }
        }

        Label {
            objectName: "messageEditorError"
            Layout.fillWidth: true
            visible: text !== ""
            text: dialog.dialogs.editorError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: NimbralTheme.fontBody
            color: NimbralTheme.errorText
        }
    }

    buttons: [
        ActionButton {
            objectName: "messageEditorCancel"
            kind: "text"
            text: "Отмена"
            onClicked: dialog.close()
        },
        ActionButton {
            objectName: "messageEditorSave"
            kind: "filled"
            text: "Сохранить"
            onClicked: dialog.submit()
        }
    ]
}
