import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nimbral.Controls

// The app's window: the waiting frame while the crypto loads, then the app frame, whose only
// content is the session gate. Light theme only, one blue accent. The window program shows the
// window once its first frame is drawn.
ApplicationWindow {
    id: window

    required property QuillboxBootstrap bootstrap

    title: bootstrap.title
    width: 1280
    height: 720
    visible: false
    color: NimbralTheme.page

    Material.theme: Material.Light
    Material.accent: NimbralTheme.accent
    Material.primary: NimbralTheme.accent
    Material.foreground: NimbralTheme.textPrimary
    Material.background: NimbralTheme.page

    Loader {
        anchors.fill: parent
        sourceComponent: window.bootstrap.ready ? appFrame : waitingFrame
    }

    Component {
        id: waitingFrame
        WaitingFrame {
            bootstrap: window.bootstrap
        }
    }
    Component {
        id: appFrame
        SessionGateView {
            gate: window.bootstrap.app.gate
            dialogs: window.bootstrap.app.accessDialogs
            workspaceHost: window.bootstrap.app.workspaceHost
        }
    }
}
