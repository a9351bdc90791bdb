import QtQuick
import QtQuick.Layouts
import Nimbral.Controls

// One line of a bubble: the text, selectable, and its copy button.
RowLayout {
    id: line

    property string text
    // Counted from 1.
    property int number
    property real maximumTextWidth: 400

    signal copyRequested(string text)

    spacing: 2

    TextEdit {
        id: lineText
        objectName: "messageLineText"
        Layout.preferredWidth: Math.min(implicitWidth, line.maximumTextWidth)
        Layout.alignment: Qt.AlignVCenter
        text: line.text
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        font.pixelSize: NimbralTheme.fontField
        color: NimbralTheme.textPrimary
        selectionColor: NimbralTheme.selection
        selectedTextColor: NimbralTheme.textPrimary
    }
    IconButton {
        objectName: "copyLineButton"
        Layout.alignment: Qt.AlignVCenter
        Layout.preferredWidth: 32
        Layout.preferredHeight: 32
        padding: 4
        iconSize: 16
        icon.source: "qrc:/icons/copy.svg"
        toolTip: "Скопировать строку " + line.number
        onClicked: line.copyRequested(line.text)
    }
}
