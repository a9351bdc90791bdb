// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Nimbral.Workspace

// The open vault's body: the pane of the active space and the snack messages above its composer.
Item {
    id: body

    required property VaultWorkspace workspace
    // What the space "chats" shows: the chat screens are a module above the workspace, so the
    // page hands their pane in. Nothing shows there without it.
    property Component chatsPane: null
    // False when the window shows the snack messages over every page.
    property bool showsSnacks: true
    // Where a snack message sits above the bottom edge: above the composer and its file chips,
    // wherever they end.
    readonly property real snackBottomMargin: ((pane.item as VaultMessengerPane)?.composerHeight
                                               ?? 72) + 16

    // Keeps the list's place in the space shown, then shows the other space.
    function chooseSpace(space) {
        const messenger = pane.item as VaultMessengerPane;
        if (messenger)
            messenger.rememberScrollPosition();
        body.workspace.setActiveSpace(space);
    }

    Loader {
        id: pane
        objectName: "workspaceBody"
        anchors.fill: parent
        sourceComponent: body.workspace.activeSpace === "chats" ? body.chatsPane : messengerPane
    }

    // The component below reaches this file's ids; qmllint counts that as unqualified access, and
    // Qt 6.4's Loader cannot create it as a bound component instead.
    // qmllint disable unqualified
    Component {
        id: messengerPane
        VaultMessengerPane {
            workspace: body.workspace
        }
    }
    // qmllint enable unqualified

    // Ctrl+Z while "Отменить" is offered (a text field keeps its own undo while it has the focus).
    Shortcut {
        sequence: "Ctrl+Z"
        enabled: body.workspace.snacks.actionText.length > 0
        onActivated: body.workspace.snacks.triggerAction()
    }

    WorkspaceSnackBar {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: body.snackBottomMargin
        z: 10
        visible: body.showsSnacks && body.workspace.snacks.showing
        snacks: body.workspace.snacks
    }
}
