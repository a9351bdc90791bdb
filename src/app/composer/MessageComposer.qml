pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nimbral.Attachments
import Nimbral.Composer
import Nimbral.Controls

// The composer under the list: the emoji panel (when open and the composer is wide enough), the
// pending attachments' chips, then a row with the attach button, the emoji button, the text field
// and the send button. Enter inserts a line break; Ctrl+Enter sends. While a file takes longer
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

    // Inserts at the field's caret, over its selection; appended when the field never had one.
    function insertText(text) {
        const start = field.caretPlaced ? field.selectionStart : -1;
        const end = field.caretPlaced ? field.selectionEnd : -1;
        const caret = composer.composer.insert(text, start, end);
        field.select(caret, caret);
        field.caretPlaced = true;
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

        Flow {
            objectName: "emojiPanel"
            width: parent.width
            visible: composer.emojiPanelOpen && composer.emojiShown
            spacing: 2

            Repeater {
                model: composer.composer.emojiSet

                delegate: ToolButton {
                    required property string modelData
                    required property int index

                    objectName: "emoji-" + index
                    width: 40
                    height: 40
                    focusPolicy: Qt.StrongFocus
                    text: modelData
                    font.pixelSize: NimbralTheme.fontDisplay
                    Accessible.name: modelData
                    onClicked: composer.insertText(modelData)
                }
            }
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

            ScrollView {
                id: scroller
                anchors.left: emojiButton.visible ? emojiButton.right : attachButton.right
                anchors.leftMargin: 6
                anchors.right: sendButton.left
                anchors.rightMargin: 6
                anchors.bottom: parent.bottom
                height: Math.min(field.implicitHeight, field.sixLinesHeight)
                clip: true

                TextArea {
                    id: field
                    objectName: "composerField"

                    // Whether the field ever had a caret (focus); until then text is appended.
                    property bool caretPlaced: false
                    readonly property real sixLinesHeight: metrics.lineSpacing * 6 + topPadding + bottomPadding

                    text: composer.composer.text
                    placeholderText: "Текст"
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: NimbralTheme.fontField
                    color: NimbralTheme.textPrimary
                    selectionColor: NimbralTheme.selection
                    selectedTextColor: NimbralTheme.textPrimary
                    // The selection stays when an emoji button takes the focus.
                    persistentSelection: true
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 11
                    bottomPadding: 11
                    Accessible.name: "Текст"

                    onTextChanged: composer.composer.text = text
                    onActiveFocusChanged: {
                        if (activeFocus)
                            caretPlaced = true;
                    }
                    // Tab moves on instead of typing a tab: the field is no keyboard trap.
                    Keys.onTabPressed: event => {
                        event.accepted = true;
                        field.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason);
                    }
                    Keys.onBacktabPressed: event => {
                        event.accepted = true;
                        field.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason);
                    }
                    Keys.onPressed: event => {
                        if (composer.composer.isSendShortcut(event.key, event.modifiers)) {
                            event.accepted = true;
                            composer.composer.send();
                        }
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

            IconButton {
                id: sendButton
                objectName: "sendButton"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                icon.source: "qrc:/icons/send.svg"
                icon.color: NimbralTheme.accent
                toolTip: "Отправить"
                onClicked: composer.composer.send()
            }
        }
    }
}
