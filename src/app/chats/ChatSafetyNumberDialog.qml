// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral.Chats
import Nimbral.Controls

// "Код безопасности": the safety number of this user's key and the contact's, as twelve groups of
// five digits in three rows, with the contact and how to compare it. The pinned key is marked
// verified (or no longer) here; while a changed key waits, its number shows and the only action
// is to accept it.
DialogBase {
    id: dialog
    objectName: "chatSafetyDialog"

    required property ChatsPaneState paneState

    title: "Код безопасности"
    preferredContentWidth: 440

    contentItem: ColumnLayout { // qmllint disable deferred-property-id
        spacing: 14

        Column {
            Layout.fillWidth: true
            spacing: 2

            Label {
                objectName: "chatSafetyContactName"
                width: parent.width
                text: dialog.paneState.contactName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: NimbralTheme.fontField
                font.bold: true
                color: NimbralTheme.textPrimary
            }
            Label {
                objectName: "chatSafetyContactEmail"
                width: parent.width
                text: dialog.paneState.contactEmail
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: NimbralTheme.fontSmall
                color: NimbralTheme.textSecondary
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: groups.implicitHeight + 28
            radius: 10
            color: NimbralTheme.fieldFill
            visible: dialog.paneState.safetyNumber !== ""

            GridLayout {
                id: groups
                objectName: "chatSafetyGroups"
                anchors.centerIn: parent
                columns: 4
                columnSpacing: 18
                rowSpacing: 8

                Repeater {
                    model: dialog.paneState.safetyGroups

                    Label {
                        required property string modelData
                        objectName: "chatSafetyGroup"
                        text: modelData
                        textFormat: Text.PlainText
                        font.family: "monospace"
                        font.pixelSize: NimbralTheme.fontHeading
                        color: NimbralTheme.textPrimary
                    }
                }
            }
        }

        Label {
            objectName: "chatSafetyExplanation"
            Layout.fillWidth: true
            text: dialog.paneState.safetyNumber === ""
                  ? "Кода пока нет: он появится после первого обмена сообщениями с контактом."
                  : "Сравните эти цифры с кодом на устройстве контакта — при встрече или по звонку, "
                    + "где вы узнаёте друг друга. Если все 60 цифр совпадают, между вами никого нет: "
                    + (dialog.paneState.keyChanged ? "примите новый ключ." : "отметьте контакт как проверенный.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: NimbralTheme.fontBody
            color: NimbralTheme.textSecondary
        }
    }

    buttons: [
        ActionButton {
            objectName: "chatSafetyClose"
            kind: "text"
            text: "Закрыть"
            Accessible.name: text
            onClicked: dialog.close()
        },
        ActionButton {
            objectName: "chatSafetyAccept"
            visible: dialog.paneState.keyChanged
            kind: "filled"
            text: "Принять новый ключ"
            Accessible.name: text
            onClicked: dialog.paneState.acceptNewKey()
        },
        ActionButton {
            objectName: "chatSafetyVerify"
            visible: !dialog.paneState.keyChanged && dialog.paneState.safetyNumber !== ""
            kind: dialog.paneState.keyVerified ? "outlined" : "filled"
            text: dialog.paneState.keyVerified ? "Снять отметку" : "Отметить как проверенный"
            Accessible.name: text
            onClicked: dialog.paneState.setKeyVerified(!dialog.paneState.keyVerified)
        }
    ]
}
