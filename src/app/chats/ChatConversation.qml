// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral.Chats
import Nimbral.Controls
import Nimbral.Workspace

// The shown thread's conversation: the header (back button when narrow, the contact's name and
// e-mail with the verified mark, the end-to-end lock, the safety number, refresh), a divider, the
// warning of a changed contact key, the messages bottom-up (the newest beside the composer) and
// the composer, which cannot send while the key has changed. Without a thread only the hint
// shows.
ChatFade {
    id: conversation

    // The height of a snack message shown above the composer, 0 while none shows: the newest
    // message moves up out from under it.
    property real snackRoom: 0


    MessengerEmptyState {
        objectName: "chatConversationHint"
        anchors.fill: parent
        visible: !conversation.paneState.conversationShown
        text: conversation.paneState.conversationHintText
    }

    ColumnLayout {
        anchors.fill: parent
        visible: conversation.paneState.conversationShown
        spacing: 0

        RowLayout {
            objectName: "chatConversationHeader"
            Layout.fillWidth: true
            Layout.leftMargin: conversation.paneState.backShown ? 8 : 20
            Layout.rightMargin: 12
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            spacing: 8

            IconButton {
                objectName: "chatBackButton"
                visible: conversation.paneState.backShown
                icon.source: "qrc:/icons/arrow_back.svg"
                toolTip: "Назад к контактам"
                onClicked: conversation.paneState.back()
            }
            Column {
                Layout.fillWidth: true
                spacing: 1

                Label {
                    objectName: "chatContactName"
                    width: parent.width
                    text: conversation.paneState.contactName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: NimbralTheme.fontHeading
                    font.bold: true
                    color: NimbralTheme.textPrimary
                }
                Row {
                    width: parent.width
                    spacing: 8

                    Label {
                        objectName: "chatContactEmail"
                        width: Math.min(implicitWidth, parent.width - (verifiedMark.visible ? verifiedMark.width + 8 : 0))
                        text: conversation.paneState.contactEmail
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: NimbralTheme.fontSmall
                        color: NimbralTheme.textSecondary
                    }
                    Label {
                        id: verifiedMark
                        objectName: "chatKeyVerifiedMark"
                        visible: conversation.paneState.keyVerified && !conversation.paneState.keyChanged
                        text: "✓ Проверен"
                        textFormat: Text.PlainText
                        font.pixelSize: NimbralTheme.fontSmall
                        font.bold: true
                        color: NimbralTheme.strengthStrong
                    }
                }
            }
            // Shows its explanation on hover and on keyboard focus; it does nothing when pressed.
            IconButton {
                objectName: "chatEncryptionInfo"
                icon.source: "qrc:/icons/lock.svg"
                icon.color: NimbralTheme.accent
                iconSize: 20
                toolTip: "E2E: сервер хранит только зашифрованный текст"
            }
            IconButton {
                objectName: "chatSafetyButton"
                icon.source: "qrc:/icons/fingerprint.svg"
                toolTip: "Код безопасности"
                onClicked: safetyDialog.open()
            }
            IconButton {
                objectName: "chatRefreshButton"
                icon.source: "qrc:/icons/refresh.svg"
                toolTip: "Обновить сообщения"
                onClicked: conversation.paneState.refreshSelectedThread()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: NimbralTheme.divider
        }

        // The service gave another key for the contact: both safety numbers, and what to do.
        Rectangle {
            objectName: "chatKeyWarning"
            Layout.fillWidth: true
            Layout.margins: 12
            implicitHeight: warning.implicitHeight + 24
            visible: conversation.paneState.keyChanged
            radius: 10
            color: NimbralTheme.errorFill
            border.width: 1
            border.color: NimbralTheme.errorOutline

            ColumnLayout {
                id: warning
                x: 14
                y: 12
                width: parent.width - 28
                spacing: 6

                Label {
                    objectName: "chatKeyWarningText"
                    Layout.fillWidth: true
                    text: "Ключ контакта изменился. Так бывает после переустановки приложения, но так же выглядит и подмена ключа. Сравните новый код безопасности с контактом, прежде чем писать дальше."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: NimbralTheme.fontBody
                    color: NimbralTheme.errorText
                }
                Label {
                    objectName: "chatOldSafetyNumber"
                    Layout.fillWidth: true
                    visible: conversation.paneState.oldSafetyNumber !== ""
                    text: "Был: " + conversation.paneState.oldSafetyNumber
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: "monospace"
                    font.pixelSize: NimbralTheme.fontSmall
                    color: NimbralTheme.textSecondary
                }
                Label {
                    objectName: "chatNewSafetyNumber"
                    Layout.fillWidth: true
                    visible: conversation.paneState.newSafetyNumber !== ""
                    text: "Стал: " + conversation.paneState.newSafetyNumber
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: "monospace"
                    font.pixelSize: NimbralTheme.fontSmall
                    color: NimbralTheme.textPrimary
                }
                RowLayout {
                    spacing: 8

                    ActionButton {
                        objectName: "chatAcceptKeyButton"
                        kind: "filled"
                        text: "Принять новый ключ"
                        Accessible.name: text
                        onClicked: conversation.paneState.acceptNewKey()
                    }
                    ActionButton {
                        objectName: "chatCompareKeyButton"
                        kind: "outlined"
                        text: "Сравнить коды"
                        Accessible.name: text
                        onClicked: safetyDialog.open()
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: messages
                objectName: "chatMessages"
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 12
                visible: count > 0
                clip: true
                model: conversation.paneState.messages
                // Row 0 is the newest: it sits at the bottom, and the list opens there.
                verticalLayoutDirection: ListView.BottomToTop
                spacing: 8
                topMargin: 12
                bottomMargin: 12 + conversation.snackRoom
                cacheBuffer: 900
                boundsBehavior: Flickable.StopAtBounds

                ScrollBar.vertical: ScrollBar {}

                // A list that showed the newest message keeps showing it whole.
                onBottomMarginChanged: {
                    if (messages.count > 0)
                        messages.positionViewAtBeginning();
                }

                delegate: ChatMessageCard {
                    width: ListView.view.width - 8
                    contactName: conversation.paneState.contactName
                }
            }

            MessengerEmptyState {
                objectName: "chatMessagesEmptyState"
                anchors.fill: parent
                visible: messages.count === 0
                text: conversation.paneState.messagesEmptyText
            }
        }

        ChatComposer {
            objectName: "chatComposer"
            Layout.fillWidth: true
            composerState: conversation.paneState.composer
            sendBlockedText: conversation.paneState.sendBlockedText
        }
    }

    ChatSafetyNumberDialog {
        id: safetyDialog
        parent: Overlay.overlay
        paneState: conversation.paneState
    }
}
