import QtQuick
import QtQuick.Layouts
import Nimbral.Controls

// One line of a bubble: the text, selectable, and its copy button. The text is read by screen
// readers as it is shown. With the keyboard focus, Enter or Space copies the line, Ctrl+C the
// selected part, and the arrows ask to move to the line above or below; every copy goes through
// copyRequested (the workspace's clipboard guard), never straight to the clipboard.
RowLayout {
    id: line

    property string text
    // Counted from 1.
    property int number
    property real maximumTextWidth: 400
    // Whether Tab stops at the line and its copy button: only in the list's current bubble.
    property bool tabStop: false

    signal copyRequested(string text)
    // step: -1 for the line above, +1 for the one below.
    signal moveRequested(int step)
    signal focused

    function focusText() {
        lineText.forceActiveFocus(Qt.OtherFocusReason);
    }

    spacing: 2

    TextEdit {
        id: lineText
        objectName: "messageLineText"
        Layout.preferredWidth: Math.min(implicitWidth, line.maximumTextWidth)
        Layout.alignment: Qt.AlignVCenter
        text: line.text
        readOnly: true
        selectByMouse: true
        // Still a stop while focused: Qt refuses to drop the active focus item from the chain.
        activeFocusOnTab: line.tabStop || activeFocus
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        font.pixelSize: NimbralTheme.fontField
        color: NimbralTheme.textPrimary
        selectionColor: NimbralTheme.selection
        selectedTextColor: NimbralTheme.textPrimary
        Accessible.role: Accessible.StaticText
        Accessible.name: line.text
        Accessible.focusable: true
        Accessible.focused: activeFocus

        onActiveFocusChanged: {
            if (activeFocus)
                line.focused();
        }
        Keys.onPressed: event => {
            if (event.matches(StandardKey.Copy)) {
                // Not the text control's own copy: that one bypasses the clipboard guard.
                event.accepted = true;
                if (lineText.selectedText.length > 0)
                    line.copyRequested(lineText.selectedText);
            } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                event.accepted = true;
                line.copyRequested(line.text);
            } else if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                event.accepted = true;
                line.moveRequested(event.key === Qt.Key_Up ? -1 : 1);
            }
        }

        // The keyboard focus ring, just outside the text.
        Rectangle {
            objectName: "messageLineFocusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: 6
            color: "transparent"
            border.width: 2
            border.color: NimbralTheme.accent
            visible: lineText.activeFocus
        }
    }
    IconButton {
        objectName: "copyLineButton"
        Layout.alignment: Qt.AlignVCenter
        Layout.preferredWidth: 32
        Layout.preferredHeight: 32
        padding: 4
        iconSize: 16
        focusPolicy: line.tabStop || activeFocus ? Qt.StrongFocus : Qt.NoFocus
        icon.source: "qrc:/icons/copy.svg"
        toolTip: "Скопировать строку " + line.number
        onClicked: line.copyRequested(line.text)
    }
}
