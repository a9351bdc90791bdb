import QtQuick
import QtQuick.Controls
import Nimbral

// What the session gate shows: the workspace while a vault is open, the loading page until the
// gate knows whether a vault exists, else the access screen. The recovery dialog lives beside.
Item {
    id: view

    required property VaultSessionGate gate
    required property QmlAccessDialogs dialogs

    Loader {
        id: pageLoader
        objectName: "gatePage"
        anchors.fill: parent
        sourceComponent: view.gate.vaultOpen ? workspacePage
                                              : (view.gate.loading ? loadingPage : accessPage)
    }

    Component {
        id: workspacePage
        WorkspacePlaceholderPage {
            gate: view.gate
        }
    }
    Component {
        id: loadingPage
        LoadingPage {}
    }
    Component {
        id: accessPage
        VaultAccessPage {
            gate: view.gate
        }
    }

    RecoveryKeyDialog {
        parent: Overlay.overlay
        dialogs: view.dialogs
    }
}
