// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nimbral.Attachments
import Nimbral.Composer
import Nimbral.Controls

// The composer under the list: the emoji panel (when open and the composer is wide enough), the
// pending attachments' chips, then a row with the attach button, the emoji button, the password
// generator's button (its panel opens above it), the text field and the send button. Enter inserts a line break; Ctrl+Enter sends. While a file takes longer
// than a moment to read or write, a progress bar runs along the composer's top edge.
Pane {
    id: composer

    required property ComposerState composer
    // The files of the next message: their chips, the attach button and the file progress.
    required property AttachmentsState attachments

    property bool emojiPanelOpen: false
    readonly property bool emojiShown: composer.composer.showsEmoji(composer.width)

    function toggleEmojiPanel() {
        composer.emojiPanelOpen = !composer.emojiPanelOpen;
    }

    padding: 12
    topPadding: 10
    bottomPadding: 14

    background: Rectangle {
        color: NimbralTheme.surface
        Rectangle {
            width: parent.width
            height: 1
            color: NimbralTheme.divider
        }
        ProgressBar {
            objectName: "fileProgress"
            width: parent.width
            height: 4
            indeterminate: true
            visible: composer.attachments.progressVisible
            Accessible.name: "Файл обрабатывается"
        }
    }

    // Positioned by a column and anchors rather than layouts: a layout does not always run again
    // when the emoji button and panel come and go with the width.
    Column {
        width: parent.width
        spacing: 8

        EmojiPanel {
            width: parent.width
            visible: composer.emojiPanelOpen && composer.emojiShown
            emojiSet: composer.composer.emojiSet
            onChosen: emoji => scroller.insertText(emoji)
        }

        Flow {
            objectName: "pendingAttachments"
            width: parent.width
            visible: chips.count > 0
            spacing: 8

            Repeater {
                id: chips
                model: composer.attachments.pendingModel

                delegate: PendingAttachmentChip {
                    objectName: "pendingAttachmentChip"
                    onRemoveRequested: id => composer.attachments.removePendingAttachment(id)
                }
            }
        }

        Item {
            id: row
            width: parent.width
            height: Math.max(scroller.height, sendButton.implicitHeight)

            IconButton {
                id: attachButton
                objectName: "attachButton"
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                icon.source: "qrc:/icons/attach_file.svg"
                toolTip: "Прикрепить файл"
                onClicked: composer.attachments.attachFile()
            }

            IconButton {
                id: emojiButton
                objectName: "emojiButton"
                anchors.left: attachButton.right
                anchors.bottom: parent.bottom
                visible: composer.emojiShown
                icon.source: "qrc:/icons/mood.svg"
                toolTip: "Смайлики"
                highlighted: composer.emojiPanelOpen
                onClicked: composer.toggleEmojiPanel()
            }

            IconButton {
                id: generatorButton
                objectName: "passwordGeneratorButton"
                anchors.left: emojiButton.visible ? emojiButton.right : attachButton.right
                anchors.bottom: parent.bottom
                icon.source: "qrc:/icons/key.svg"
                toolTip: "Сгенерировать пароль"
                highlighted: generatorPanel.opened
                onClicked: generatorPanel.open()

                PasswordGeneratorPanel {
                    id: generatorPanel
                    generator: composer.composer.passwordGenerator
                    x: 0
                    // By its own height: a panel taller than the room above is moved by the window, which
                    // changes its height and would move it again.
                    y: -implicitHeight - 8
                    onInsertRequested: {
                        const state = composer.composer;
                        scroller.insertText(state.passwordGenerator.insertion(state.text, scroller.insertStart,
                                                                              scroller.insertEnd));
                    }
                    onOneTimeCodeInsertRequested: {
                        const state = composer.composer;
                        const line = state.passwordGenerator.oneTimeCodeInsertion(state.text, scroller.insertStart,
                                                                                 scroller.insertEnd);
                        if (line.length > 0) {
                            scroller.insertText(line);
                            generatorPanel.close();
                        }
                    }
                    onClosed: scroller.focusField()
                }
            }

            ComposerField {
                id: scroller
                anchors.left: generatorButton.right
                anchors.leftMargin: 6
                anchors.right: sendButton.left
                anchors.rightMargin: 6
                anchors.bottom: parent.bottom
                composerState: composer.composer
                placeholder: "Текст"
                hint: "Ctrl+Enter — отправить"
                maximumLines: 6
            }

            IconButton {
                id: sendButton
                objectName: "sendButton"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                icon.source: "qrc:/icons/send.svg"
                icon.color: NimbralTheme.accent
                toolTip: "Отправить"
                shortcutHint: "Ctrl+Enter — отправить"
                onClicked: composer.composer.send()
            }
        }
    }
}
