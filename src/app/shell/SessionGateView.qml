// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Nimbral.Access
import Nimbral.Chats
import Nimbral.Home
import Nimbral.Sync
import Nimbral.Workspace

// What the session gate shows: the workspace while a vault is open, the loading page until the
// gate knows whether a vault exists, else the access screen. The recovery dialog, the sync
// dialogs and the chat dialogs live beside, over whichever page shows, and so does the window's
// snack bar, so that a message outlives the page that showed it.
Item {
    id: view

    required property VaultSessionGate gate
    required property QmlAccessDialogs dialogs
    // Gives the open vault its workspace; a view of the gate alone has none.
    property VaultWorkspaceHost workspaceHost: null
    // The sync dialogs' presenter; a view of the gate alone has none.
    property QmlSyncDialogs syncDialogs: null
    // The chat dialogs' presenter; a view of the gate alone has none.
    property QmlChatDialogs chatDialogs: null
    // The window's snack messages; without them the open vault's page shows its own.
    property SnackQueue snacks: null

    readonly property bool workspaceReady: view.workspaceHost !== null
                                           && view.workspaceHost.home !== null

    Loader {
        id: pageLoader
        objectName: "gatePage"
        anchors.fill: parent
        sourceComponent: view.gate.vaultOpen ? (view.workspaceReady ? workspacePage : loadingPage)
                                              : (view.gate.loading ? loadingPage : accessPage)
        // Each page starts with the keyboard focus where the user types first: the master
        // password on the access screen, the composer of the open vault.
        onLoaded: view.focusPage()
    }

    function focusPage() {
        const page = pageLoader.item;
        if (page instanceof VaultAccessPage) {
            page.focusMasterPassword();
        } else if (page instanceof VaultHomePage) {
            // The first multi-line field in the tab order is the composer of a new entry.
            const first = page.nextItemInFocusChain(true);
            let item = first;
            // The chain is a ring through the whole window.
            for (let step = 0; item !== null && step < 1000; ++step) {
                if (item instanceof TextArea && item.visible && item.enabled) {
                    item.forceActiveFocus();
                    return;
                }
                item = item.nextItemInFocusChain(true);
                if (item === first)
                    return;
            }
        }
    }

    // The components below reach this file's ids; qmllint counts that as unqualified access, and
    // Qt 6.4's Loader cannot create them as bound components instead.
    // qmllint disable unqualified
    Component {
        id: workspacePage
        VaultHomePage {
            home: view.workspaceHost.home
            showsSnacks: view.snacks === null
            dialogs: view.workspaceHost.dialogs
            fileDialogs: view.workspaceHost.fileDialogs
            importPrompt: view.workspaceHost.importPrompt
            snackRoom: snackPopup.visible ? snackPopup.height + 8 : 0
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
    Component {
        id: snackBar
        WorkspaceSnackBar {
            snacks: view.snacks
            maximumWidth: view.width - 32
        }
    }
    Component {
        id: syncDialogsHost
        SyncDialogsHost {
            dialogs: view.syncDialogs
        }
    }
    Component {
        id: chatDialogsHost
        ChatDialogsHost {
            dialogs: view.chatDialogs
        }
    }
    // qmllint enable unqualified

    Loader {
        active: view.syncDialogs !== null
        sourceComponent: syncDialogsHost
    }
    Loader {
        active: view.chatDialogs !== null
        sourceComponent: chatDialogsHost
    }

    // Over every dialog too (a message raised from the settings dialog must not be drawn under
    // it): a popup of its own, above the others, that takes neither the focus nor a click
    // outside it.
    Popup {
        id: snackPopup
        objectName: "snackPopup"
        parent: Overlay.overlay
        z: 1000
        visible: view.snacks !== null && view.snacks.showing
        modal: false
        focus: false
        closePolicy: Popup.NoAutoClose
        padding: 0
        background: null
        x: (view.width - width) / 2
        // Above the open vault's composer, else near the window's bottom edge.
        y: view.height - height - ((pageLoader.item as VaultHomePage)?.snackBottomMargin ?? 24)
        enter: null
        exit: null

        // Sized by the bar, which sizes itself by its text.
        contentItem: Item { // qmllint disable deferred-property-id
            implicitWidth: (snackLoader.item as Item)?.width ?? 0
            implicitHeight: (snackLoader.item as Item)?.height ?? 0

            Loader {
                id: snackLoader
                active: view.snacks !== null
                sourceComponent: snackBar
            }
        }
    }

    RecoveryKeyDialog {
        parent: Overlay.overlay
        dialogs: view.dialogs
    }
}
