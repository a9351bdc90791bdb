pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral.Attachments
import Nimbral.Controls

// One entry as a message: its lines (each with a copy button), its attachments and its time, on
// a card aligned to the left, with the edit and delete buttons on its right; at most 620 logical
// pixels wide together. A tap on the card outside the line texts edits the entry.
Item {
    id: bubble

    property var lines: []
    property var attachments: []
    property string timeText

    signal editRequested
    signal deleteRequested
    signal copyRequested(string text)
    signal downloadRequested(string attachmentId)

    readonly property int maximumWidth: 620
    readonly property int buttonsWidth: buttons.implicitWidth + row.spacing
    readonly property int cardPadding: 14
    // A line's text leaves room for the card's padding and the line's copy button.
    readonly property real maximumTextWidth: Math.min(bubble.maximumWidth, bubble.width) -
                                             bubble.buttonsWidth - 2 * bubble.cardPadding - 34

    implicitHeight: row.implicitHeight

    Row {
        id: row
        spacing: 4

        Rectangle {
            id: card
            objectName: "messageBubbleCard"
            width: content.implicitWidth + 2 * bubble.cardPadding
            height: content.implicitHeight + 2 * bubble.cardPadding - 4
            radius: 16
            color: NimbralTheme.surface
            border.color: NimbralTheme.cardOutline
            border.width: 1

            // Under the texts and buttons: only taps that miss them edit.
            MouseArea {
                objectName: "messageBubbleTapArea"
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: bubble.editRequested()
            }

            ColumnLayout {
                id: content
                x: bubble.cardPadding
                y: bubble.cardPadding - 6
                spacing: 0

                Repeater {
                    model: bubble.lines

                    delegate: MessageLine {
                        required property string modelData
                        required property int index

                        text: modelData
                        number: index + 1
                        maximumTextWidth: bubble.maximumTextWidth
                        onCopyRequested: text => bubble.copyRequested(text)
                    }
                }

                Repeater {
                    model: bubble.attachments

                    delegate: AttachmentTile {
                        required property var modelData

                        objectName: "attachmentTile"
                        Layout.topMargin: 4
                        Layout.bottomMargin: 2
                        maximumWidth: bubble.maximumTextWidth + 34
                        name: modelData.name
                        sizeText: modelData.sizeText
                        onDownloadRequested: bubble.downloadRequested(modelData.id)
                    }
                }

                Label {
                    objectName: "messageTime"
                    Layout.alignment: Qt.AlignRight
                    Layout.rightMargin: 2
                    text: bubble.timeText
                    font.pixelSize: NimbralTheme.fontTiny
                    color: NimbralTheme.textSecondary
                }
            }
        }

        Row {
            id: buttons
            spacing: 0

            IconButton {
                objectName: "editMessageButton"
                width: 36
                height: 36
                padding: 6
                iconSize: 18
                icon.source: "qrc:/icons/edit.svg"
                toolTip: "Редактировать сообщение"
                onClicked: bubble.editRequested()
            }
            IconButton {
                objectName: "deleteMessageButton"
                width: 36
                height: 36
                padding: 6
                iconSize: 18
                icon.source: "qrc:/icons/delete.svg"
                toolTip: "Удалить сообщение"
                onClicked: bubble.deleteRequested()
            }
        }
    }
}
