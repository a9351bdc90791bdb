// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Nimbral.Chats

// A part of the chats pane that the narrow layout fades in and out over 200 ms (ease-out cubic
// coming in, ease-in cubic going out); in the wide layout, and when the pane first shows, it
// appears at once. Faded out, it is neither drawn nor reachable by keyboard or pointer. The layout
// is read from the pane's state when the change comes (a binding to it might not have followed
// yet), so that widening the pane shows both parts at once.
FocusScope {
    id: part

    required property ChatsPaneState paneState
    // Whether the part is shown.
    property bool shown: true
    // Set once the pane stands: its first state shows at once.
    property bool ready: false

    function follow() {
        fade.stop();
        const target = part.shown ? 1 : 0;
        if (part.paneState.wide || !part.ready) {
            part.opacity = target;
            return;
        }
        fade.to = target;
        fade.easing.type = part.shown ? Easing.OutCubic : Easing.InCubic;
        fade.start();
    }

    visible: opacity > 0
    enabled: part.shown

    onShownChanged: part.follow()
    Component.onCompleted: {
        part.follow();
        part.ready = true;
    }

    NumberAnimation {
        id: fade
        objectName: "chatFade"
        target: part
        property: "opacity"
        duration: 200
    }
}
