import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral

// The open vault's page until the workspace arrives: the compact logo and the lock button.
Page {
    id: page

    required property VaultSessionGate gate

    background: Rectangle {
        color: NimbralTheme.page
    }

    header: ToolBar {
        background: Rectangle {
            color: NimbralTheme.page
        }
        leftPadding: 16
        rightPadding: 16
        topPadding: 8
        bottomPadding: 8

        RowLayout {
            anchors.fill: parent

            NimbralLogo {
                objectName: "workspaceLogo"
                compact: true
            }
            Item {
                Layout.fillWidth: true
            }
            AccessButton {
                objectName: "lockButton"
                kind: "text"
                text: "Заблокировать vault"
                icon.source: "qrc:/icons/lock.svg"
                onClicked: page.gate.lockVault()
            }
        }
    }
}
