import QtQuick
import QtQuick.Controls
import Nimbral.Controls
import Nimbral.Workspace

// The snack message at the bottom of the window or the workspace; the queue decides what shows
// and how long.
Rectangle {
    id: bar
    objectName: "snackBar"

    required property SnackQueue snacks
    property real maximumWidth: (parent ? parent.width : 600) - 32

    visible: snacks.showing
    width: Math.min(label.implicitWidth + 40, maximumWidth)
    height: label.implicitHeight + 28
    radius: 8
    color: NimbralTheme.snackFill
    // A screen reader speaks an alert as it shows.
    Accessible.role: Accessible.AlertMessage
    Accessible.name: label.text

    Label {
        id: label
        objectName: "snackText"
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        text: bar.snacks.text
        textFormat: Text.PlainText
        font.pixelSize: NimbralTheme.fontBody
        color: "white"
    }
}
