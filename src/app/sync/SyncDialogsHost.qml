// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Nimbral.Sync

// The sync dialogs over the whole window: each opens when the presenter asks for it. Placed once
// beside the session gate's pages, so that they show over the access page and the workspace.
Item {
    id: host

    required property QmlSyncDialogs dialogs

    SyncDialog {
        parent: Overlay.overlay
        dialogs: host.dialogs
    }
    SyncPasswordChangeDialog {
        parent: Overlay.overlay
        dialogs: host.dialogs
    }
    ConfirmSyncPasswordDialog {
        parent: Overlay.overlay
        dialogs: host.dialogs
    }
    ReplaceLocalVaultDialog {
        parent: Overlay.overlay
        dialogs: host.dialogs
    }
}
