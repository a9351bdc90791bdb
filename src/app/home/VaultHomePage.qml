// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Nimbral.Attachments
import Nimbral.Chats
import Nimbral.Controls
import Nimbral.Home
import Nimbral.Settings
import Nimbral.Sync
import Nimbral.Workspace

// The open vault: the top bar (compact logo, space switch, sync, settings, lock), the pane of the
// active space (the messenger, or the chats pane), the snack messages, the message editor and the
// settings dialog.
Page {
    id: page
    objectName: "vaultHomePage"

    required property VaultHomeState home
    required property QmlWorkspaceDialogs dialogs
    // The open and save dialogs of the attachments (the workspace host's presenter).
    property QmlFileDialogs fileDialogs: null
    // The backup import's questions (the workspace host's, which outlive the settings dialog).
    property ImportBackupPrompt importPrompt: null
    readonly property SyncState sync: page.home.sync
    // False when the window shows the snack messages over every page (the app's window does).
    property bool showsSnacks: true
    // Where a snack message sits above the page's bottom edge (above the composer).
    readonly property real snackBottomMargin: body.snackBottomMargin
    // The height of the window's snack message while it shows above the composer (0 otherwise):
    // the chat moves its newest message up out from under it.
    property real snackRoom: 0

    background: Rectangle {
        color: NimbralTheme.page
    }

    header: WorkspaceTopBar {
        workspace: page.home.workspace
        syncing: page.sync.syncing
        onSpaceChosen: space => body.chooseSpace(space)
        onSyncRequested: page.sync.openSyncDialog()
        onSettingsRequested: page.home.openSettingsDialog()
    }

    WorkspaceBody {
        id: body
        anchors.fill: parent
        workspace: page.home.workspace
        chatsPane: chatsPaneComponent
        showsSnacks: page.showsSnacks
    }

    // The component reaches this file's ids (qmllint counts that as unqualified access).
    // qmllint disable unqualified
    Component {
        id: chatsPaneComponent
        SecureChatsPane {
            id: shownChatsPane
            // Made for this pane and dropped with it.
            paneState: page.home.openChatsPane(shownChatsPane)
            snackRoom: page.snackRoom
        }
    }
    // qmllint enable unqualified

    MessageEditorDialog {
        parent: Overlay.overlay
        dialogs: page.dialogs
        generator: page.home.workspace.composer.passwordGenerator
        onCopyRequested: text => page.home.workspace.copyValue(text)
    }
    ConfirmationDialog {
        objectName: "lockWithoutSavingDialog"
        parent: Overlay.overlay
        prompt: page.dialogs.lockWithoutSaving
    }

    AttachmentFileDialogs {
        presenter: page.fileDialogs
    }

    // The settings dialog shows the state made for this opening; closing it drops that state.
    SettingsDialog {
        id: settingsDialog
        parent: Overlay.overlay
        settings: page.home.settingsDialog
        onClosed: page.home.closeSettingsDialog()
    }
    ImportBackupDialog {
        parent: Overlay.overlay
        prompt: page.home.settingsDialog ? page.home.settingsDialog.importPrompt : null
    }
    ConfirmationDialog {
        objectName: "importDisconnectSyncDialog"
        parent: Overlay.overlay
        prompt: page.importPrompt ? page.importPrompt.disconnectSync : null
    }
    Connections {
        target: page.home
        function onSettingsDialogRequested() {
            settingsDialog.open();
        }
    }
}
