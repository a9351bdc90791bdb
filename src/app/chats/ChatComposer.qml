// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Nimbral.Composer
import Nimbral.Controls

// The conversation's composer: the emoji panel (while open), then a row with the emoji button,
// the field (hint "Сообщение", 1 to 4 lines) and the send button. Enter inserts a line break;
// Ctrl+Enter sends, as the send button does. The text is the pane's, kept across threads.
Pane {
    id: chatComposer

    required property ComposerState composerState
    // Why nothing can be sent now, shown above the field; empty while sending works.
    property string sendBlockedText: ""

    property bool emojiPanelOpen: false

    function toggleEmojiPanel() {
        chatComposer.emojiPanelOpen = !chatComposer.emojiPanelOpen;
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
    }

    Column {
        width: parent.width
        spacing: 8

        Label {
            objectName: "chatSendBlocked"
            width: parent.width
            visible: chatComposer.sendBlockedText !== ""
            text: chatComposer.sendBlockedText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: NimbralTheme.fontSmall
            color: NimbralTheme.errorText
        }

        EmojiPanel {
            width: parent.width
            visible: chatComposer.emojiPanelOpen
            emojiSet: chatComposer.composerState.emojiSet
            onChosen: emoji => field.insertText(emoji)
        }

        Item {
            width: parent.width
            height: Math.max(field.height, sendButton.implicitHeight)

            IconButton {
                id: emojiButton
                objectName: "emojiButton"
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                icon.source: "qrc:/icons/mood.svg"
                toolTip: "Смайлики"
                highlighted: chatComposer.emojiPanelOpen
                onClicked: chatComposer.toggleEmojiPanel()
            }

            ComposerField {
                id: field
                anchors.left: emojiButton.right
                anchors.leftMargin: 6
                anchors.right: sendButton.left
                anchors.rightMargin: 6
                anchors.bottom: parent.bottom
                composerState: chatComposer.composerState
                placeholder: "Сообщение"
                maximumLines: 4
            }

            IconButton {
                id: sendButton
                objectName: "sendButton"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                icon.source: "qrc:/icons/send.svg"
                icon.color: NimbralTheme.accent
                toolTip: "Отправить"
                enabled: chatComposer.sendBlockedText === ""
                onClicked: chatComposer.composerState.send()
            }
        }
    }
}
