// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Nimbral.Controls

// What the list area shows without entries to show (an empty space or a search without matches).
Item {
    id: state

    property string text

    Label {
        objectName: "emptyStateText"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, state.width - 48)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: state.text
        textFormat: Text.PlainText
        font.pixelSize: NimbralTheme.fontLarge
        color: NimbralTheme.textSecondary
    }
}
