// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The shell every dialog of the app shares: modal, centred on the window, a card with the title
// on top and the buttons at the bottom right, closed by Escape. A dialog sets its title, its
// content, its buttons and, where it differs, its width.
Dialog {
    id: dialog

    // The width of the content; the dialog keeps 16 px from the window's edges.
    property real preferredContentWidth: 520
    property color cardColor: NimbralTheme.surface
    property real titleBottomPadding: 8
    // The footer's buttons, right-aligned in their order.
    property alias buttons: buttonRow.data

    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(preferredContentWidth + leftPadding + rightPadding,
                    parent ? parent.width - 32 : preferredContentWidth + 48)
    padding: 24
    topPadding: 8
    closePolicy: Popup.CloseOnEscape

    background: Rectangle {
        radius: NimbralTheme.cardRadius
        color: dialog.cardColor
    }

    header: Label {
        text: dialog.title
        textFormat: Text.PlainText
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        bottomPadding: dialog.titleBottomPadding
        wrapMode: Text.Wrap
        font.pixelSize: NimbralTheme.fontDisplay
        font.bold: true
        color: NimbralTheme.textPrimary
    }

    footer: Pane {
        padding: 16
        leftPadding: 24
        rightPadding: 24
        background: Item {}

        RowLayout {
            id: buttonRow
            anchors.right: parent.right
            spacing: 8
        }
    }
}
