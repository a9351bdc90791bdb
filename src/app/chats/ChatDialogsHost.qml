// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Nimbral.Chats

// The chat dialogs over the whole window, opened when the presenter asks. Placed once beside the
// session gate's pages, like the sync dialogs.
Item {
    id: host

    required property QmlChatDialogs dialogs

    ChatContactDialog {
        parent: Overlay.overlay
        dialogs: host.dialogs
    }
}
