// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Nimbral.Chats
import Nimbral.Controls

// The body of the space "chats". Wide (760 logical pixels and more): the thread list in a column
// of 320, a divider and the conversation beside it. Narrow: the list or a conversation, never
// both, cross-fading over 200 ms. What shows where is decided by the pane's state; this file only
// places it and hands the width over.
Item {
    id: pane
    objectName: "secureChatsPane"

    required property ChatsPaneState paneState
    // The height of a snack message over the pane's bottom, 0 while none shows.
    property real snackRoom: 0

    readonly property bool wide: pane.paneState.wide
    readonly property int listWidth: 320

    Binding {
        target: pane.paneState
        property: "paneWidth"
        value: pane.width
    }

    ChatThreadList {
        objectName: "chatThreadList"
        width: pane.wide ? pane.listWidth : pane.width
        height: pane.height
        paneState: pane.paneState
        shown: pane.paneState.listShown
    }

    Rectangle {
        objectName: "chatPaneDivider"
        x: pane.listWidth
        width: 1
        height: pane.height
        visible: pane.wide
        color: NimbralTheme.divider
    }

    ChatConversation {
        objectName: "chatConversation"
        x: pane.wide ? pane.listWidth + 1 : 0
        width: pane.wide ? pane.width - pane.listWidth - 1 : pane.width
        height: pane.height
        paneState: pane.paneState
        snackRoom: pane.snackRoom
        shown: pane.wide || pane.paneState.conversationShown
    }
}
