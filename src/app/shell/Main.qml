// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Nimbral.Controls
import Nimbral.Shell

// The app's window: the waiting frame while the crypto loads, then the app frame, whose only
// content is the session gate. The window program shows the window once its first frame is drawn.
// Closing it first stores the open vault's pending changes (the app's close guard).
AppWindow {
    id: window

    required property QuillboxBootstrap bootstrap
    readonly property AppCloseGuard closeGuard: bootstrap.ready ? bootstrap.app.closeGuard : null

    title: bootstrap.title
    width: 1280
    height: 720
    // Narrower, the open vault's top bar would push its last buttons (the lock among them) off
    // the window; the access card and the pages scroll below this height.
    minimumWidth: 600
    minimumHeight: 480
    visible: false

    onClosing: close => {
        if (window.closeGuard)
            close.accepted = window.closeGuard.approveClose();
    }

    Connections {
        target: window.closeGuard
        function onCloseApproved() {
            window.close();
        }
    }

    Loader {
        anchors.fill: parent
        sourceComponent: window.bootstrap.ready ? appFrame : waitingFrame
    }

    // The components below reach this file's ids; qmllint counts that as unqualified access, and
    // Qt 6.4's Loader cannot create them as bound components instead.
    // qmllint disable unqualified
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
            syncDialogs: window.bootstrap.app.syncDialogs
            chatDialogs: window.bootstrap.app.chatDialogs
            snacks: window.bootstrap.app.snacks
        }
    }
    // qmllint enable unqualified

    ConfirmationDialog {
        objectName: "closeWithoutSavingDialog"
        parent: Overlay.overlay
        prompt: window.closeGuard ? window.closeGuard.closeWithoutSaving : null
    }
}
