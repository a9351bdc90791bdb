pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral

// The composer under the list: the emoji panel (when open and the composer is wide enough), then
// a row with the emoji button, the text field and the send button. Enter inserts a line break;
// Ctrl+Enter sends.
Pane {
    id: composer

    required property VaultWorkspace workspace

    property bool emojiPanelOpen: false
    // The width the composer is laid out at. Its holder passes it in: a visibility decided from
    // the composer's own width would change while the layout places it, and a layout does not run
    // again for that.
    property real layoutWidth: width
    readonly property bool emojiShown: composer.workspace.showsEmoji(composer.layoutWidth)

    function toggleEmojiPanel() {
        composer.emojiPanelOpen = !composer.emojiPanelOpen;
    }

    // Inserts at the field's caret, over its selection; appended when the field never had one.
    function insertText(text) {
        const start = field.caretPlaced ? field.selectionStart : -1;
        const end = field.caretPlaced ? field.selectionEnd : -1;
        const caret = composer.workspace.insertIntoComposer(text, start, end);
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
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        Flow {
            objectName: "emojiPanel"
            Layout.fillWidth: true
            visible: composer.emojiPanelOpen && composer.emojiShown
            spacing: 2

            Repeater {
                model: composer.workspace.emojiSet

                delegate: ToolButton {
                    required property string modelData
                    required property int index

                    objectName: "emoji-" + index
                    width: 40
                    height: 40
                    focusPolicy: Qt.StrongFocus
                    text: modelData
                    font.pixelSize: 20
                    Accessible.name: modelData
                    onClicked: composer.insertText(modelData)
                }
            }
        }

        // The pending attachment chips come here, one per pending file.

        RowLayout {
            spacing: 6

            // The attach button comes first in this row, with the attachments.
            WorkspaceIconButton {
                objectName: "emojiButton"
                Layout.alignment: Qt.AlignBottom
                visible: composer.emojiShown
                icon.source: "qrc:/icons/mood.svg"
                toolTip: "Смайлики"
                highlighted: composer.emojiPanelOpen
                checkable: false
                onClicked: composer.toggleEmojiPanel()
            }

            ScrollView {
                id: scroller
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(field.implicitHeight, field.sixLinesHeight)
                Layout.alignment: Qt.AlignBottom
                clip: true

                TextArea {
                    id: field
                    objectName: "composerField"

                    // Whether the field ever had a caret (focus); until then text is appended.
                    property bool caretPlaced: false
                    readonly property real sixLinesHeight: metrics.lineSpacing * 6 + topPadding + bottomPadding

                    text: composer.workspace.composerText
                    placeholderText: "Текст"
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 15
                    color: NimbralTheme.textPrimary
                    selectionColor: "#BBD0F5"
                    selectedTextColor: NimbralTheme.textPrimary
                    // The selection stays when an emoji button takes the focus.
                    persistentSelection: true
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 11
                    bottomPadding: 11
                    Accessible.name: "Текст"

                    onTextChanged: composer.workspace.composerText = text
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
                        if (composer.workspace.isSendShortcut(event.key, event.modifiers)) {
                            event.accepted = true;
                            composer.workspace.addEntry();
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

            WorkspaceIconButton {
                objectName: "sendButton"
                Layout.alignment: Qt.AlignBottom
                icon.source: "qrc:/icons/send.svg"
                icon.color: NimbralTheme.accent
                toolTip: "Отправить"
                onClicked: composer.workspace.addEntry()
            }
        }
    }
}
