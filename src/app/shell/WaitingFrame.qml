import QtQuick
import QtQuick.Controls
import Nimbral.Shell

// Shown while libsodium loads: only a centred indeterminate progress indicator. Its first display
// starts the load.
Page {
    required property QuillboxBootstrap bootstrap

    Component.onCompleted: bootstrap.start()

    BusyIndicator {
        objectName: "waitingIndicator"
        anchors.centerIn: parent
        running: true
    }
}
