pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral.Chats
import Nimbral.Controls
import Nimbral.Workspace

// The shown thread's conversation: the header (back button when narrow, the contact's name and
// e-mail, the end-to-end lock, refresh), a divider, the messages bottom-up (the newest beside the
// composer) and the composer. Without a thread only the hint shows.
ChatFade {
    id: conversation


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
                Label {
                    objectName: "chatContactEmail"
                    width: parent.width
                    text: conversation.paneState.contactEmail
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: NimbralTheme.fontSmall
                    color: NimbralTheme.textSecondary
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
                bottomMargin: 12
                cacheBuffer: 900
                boundsBehavior: Flickable.StopAtBounds

                ScrollBar.vertical: ScrollBar {}

                delegate: ChatMessageCard {
                    width: ListView.view.width - 8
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
        }
    }
}
