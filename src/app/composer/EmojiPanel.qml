// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nimbral.Controls

// The composer's 16 emoji as tappable glyphs in a wrapping row. A tap emits chosen() with the
// emoji; the panel stays open. Each glyph is reachable by Tab and named by itself.
Flow {
    id: panel
    objectName: "emojiPanel"

    // The emoji in the panel's order (ComposerState.emojiSet).
    required property var emojiSet

    signal chosen(string emoji)

    spacing: 2

    Repeater {
        model: panel.emojiSet

        delegate: ToolButton {
            required property string modelData
            required property int index

            objectName: "emoji-" + index
            width: 40
            height: 40
            focusPolicy: Qt.StrongFocus
            text: modelData
            font.pixelSize: NimbralTheme.fontDisplay
            Accessible.name: modelData
            onClicked: panel.chosen(modelData)
        }
    }
}
