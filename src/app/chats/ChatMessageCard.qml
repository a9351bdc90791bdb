// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Nimbral.Controls

// One message: the user's own on the right on an accent card with white text, the contact's on
// the left on a white card with dark text; at most 520 logical pixels wide, the time under the
// text in small type.
Item {
    id: message

    required property string text
    required property bool mine
    required property string timeText
    // "Не подтверждено" or "Без шифрования" for a message not known to be the contact's.
    required property string trustText
    // The contact's name: a screen reader tells who wrote each message.
    property string contactName

    readonly property int maximumWidth: 520
    readonly property int cardPadding: 12

    implicitHeight: card.height

    Rectangle {
        id: card
        objectName: message.mine ? "chatMessageMine" : "chatMessageTheirs"
        anchors.right: message.mine ? parent.right : undefined
        anchors.left: message.mine ? undefined : parent.left
        width: Math.max(body.width, time.implicitWidth + (message.trustText !== "" ? trust.implicitWidth + 12 : 0)) + 2 * message.cardPadding
        height: body.height + time.height + 4 + 2 * message.cardPadding - 2
        radius: 16
        color: message.mine ? NimbralTheme.accent : NimbralTheme.surface
        border.width: message.mine ? 0 : 1
        border.color: NimbralTheme.cardOutline

        TextEdit {
            id: body
            objectName: "chatMessageText"
            x: message.cardPadding
            y: message.cardPadding - 2
            // As wide as the text needs, wrapping at the card's limit.
            width: Math.min(implicitWidth, Math.min(message.maximumWidth, message.width) - 2 * message.cardPadding)
            text: message.text
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            readOnly: true
            selectByMouse: true
            font.pixelSize: NimbralTheme.fontField
            color: message.mine ? "white" : NimbralTheme.textPrimary
            selectionColor: message.mine ? NimbralTheme.accentPressed : NimbralTheme.selection
            selectedTextColor: message.mine ? "white" : NimbralTheme.textPrimary
            activeFocusOnPress: false
            // Read as the text it shows, and by whom.
            Accessible.role: Accessible.StaticText
            Accessible.name: message.text
            Accessible.description: message.mine ? "Вы" : message.contactName
        }
        Label {
            id: trust
            objectName: "chatMessageTrust"
            x: message.cardPadding
            y: time.y
            visible: message.trustText !== ""
            text: message.trustText
            textFormat: Text.PlainText
            font.pixelSize: NimbralTheme.fontTiny
            font.bold: true
            color: NimbralTheme.strengthFair
        }
        Label {
            id: time
            objectName: "chatMessageTime"
            anchors.right: parent.right
            anchors.rightMargin: message.cardPadding
            y: body.y + body.height + 4
            text: message.timeText
            textFormat: Text.PlainText
            font.pixelSize: NimbralTheme.fontTiny
            color: message.mine ? "#DCE6FA" : NimbralTheme.textSecondary
        }
    }
}
