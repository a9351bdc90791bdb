import QtQuick
import QtQuick.Controls

// A centred indeterminate progress indicator and nothing else.
Page {
    BusyIndicator {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        running: true
    }
}
