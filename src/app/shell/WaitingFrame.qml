// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Nimbral.Shell

// Shown while libsodium loads: only a centred indeterminate progress indicator. Its first display
// starts the load.
Page {
    required property QuillboxBootstrap bootstrap

    Component.onCompleted: bootstrap.start()

    BusyIndicator {
        objectName: "waitingIndicator"
        anchors.centerIn: parent
        running: true
    }
}
