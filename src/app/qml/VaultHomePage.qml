import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral

// The open vault: the top bar (compact logo, space switch, settings, lock), the pane of the active
// space, the snack messages, the message editor and the settings dialog.
Page {
    id: page
    objectName: "vaultHomePage"

    required property VaultWorkspace workspace
    required property QmlWorkspaceDialogs dialogs
    // The open and save dialogs of the attachments (the workspace host's presenter).
    property QmlFileDialogs fileDialogs: null

    // A narrow window: the space switch turns compact and the top bar tightens.
    readonly property bool compact: page.workspace.compactSpaceSwitch(page.Window.width)

    function chooseSpace(space) {
        const messenger = body.item as VaultMessengerPane;
        if (messenger)
            messenger.rememberScrollPosition();
        page.workspace.setActiveSpace(space);
    }

    background: Rectangle {
        color: NimbralTheme.page
    }

    header: ToolBar {
        objectName: "workspaceTopBar"
        leftPadding: 16
        rightPadding: 8
        topPadding: 8
        bottomPadding: 8
        background: Rectangle {
            color: NimbralTheme.page
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: NimbralTheme.divider
            }
        }

        RowLayout {
            anchors.fill: parent
            spacing: page.compact ? 4 : 12

            NimbralLogo {
                objectName: "workspaceLogo"
                compact: true
                Layout.preferredWidth: 154
                Layout.preferredHeight: 36
                Layout.maximumWidth: 154
                // In a narrow window the logo gives way first.
                Layout.minimumWidth: 24
                Layout.fillWidth: true
            }
            VaultSpaceHeaderSwitch {
                objectName: "spaceSwitch"
                activeSpace: page.workspace.activeSpace
                compact: page.compact
                onSpaceChosen: space => page.chooseSpace(space)
            }
            Item {
                Layout.fillWidth: true
            }
            // The sync button ("Синхронизировать") comes here, before the settings.
            WorkspaceIconButton {
                objectName: "settingsButton"
                Layout.preferredWidth: page.compact ? 40 : implicitWidth
                icon.source: "qrc:/icons/settings.svg"
                toolTip: "Настройки"
                onClicked: page.workspace.openSettingsDialog()
            }
            WorkspaceIconButton {
                objectName: "lockButton"
                Layout.preferredWidth: page.compact ? 40 : implicitWidth
                icon.source: "qrc:/icons/lock.svg"
                toolTip: "Заблокировать vault"
                onClicked: page.workspace.lockAfterSave()
            }
        }
    }

    Loader {
        id: body
        objectName: "workspaceBody"
        anchors.fill: parent
        sourceComponent: page.workspace.activeSpace === "chats" ? chatsPane : messengerPane
    }

    Component {
        id: messengerPane
        VaultMessengerPane {
            workspace: page.workspace
        }
    }
    Component {
        id: chatsPane
        SecureChatsPane {
            workspace: page.workspace
        }
    }

    WorkspaceSnackBar {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        // Above the composer and its file chips, wherever they end.
        anchors.bottomMargin: ((body.item as VaultMessengerPane)?.composerHeight ?? 72) + 16
        z: 10
        snacks: page.workspace.snacks
    }

    MessageEditorDialog {
        parent: Overlay.overlay
        dialogs: page.dialogs
    }

    WorkspaceFileDialogs {
        presenter: page.fileDialogs
    }

    // The settings dialog shows the state the workspace made for this opening; closing it drops
    // that state.
    SettingsDialog {
        id: settingsDialog
        parent: Overlay.overlay
        settings: page.workspace.settingsDialog
        onClosed: page.workspace.closeSettingsDialog()
    }
    ImportBackupDialog {
        parent: Overlay.overlay
        prompt: page.workspace.settingsDialog ? page.workspace.settingsDialog.importPrompt : null
    }
    Connections {
        target: page.workspace
        function onSettingsDialogRequested() {
            settingsDialog.open();
        }
    }
}
