// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A window of the app: light theme only, one blue accent, the page colour behind the content.
// The app's window (Main.qml) is one; tests put a single view into one.
//
// The keyboard focus never rests on nothing: when the control that had it goes (a dialog closed,
// its button hidden or disabled by what it started), it returns to the control that had it before,
// else to the first control of the tab chain, so that the next Tab goes on from there instead of
// starting over at the top.
ApplicationWindow {
    id: window

    // The last shown, enabled item that had the keyboard focus.
    property Item lastFocused: null

    color: NimbralTheme.page

    Material.theme: Material.Light
    Material.accent: NimbralTheme.accent
    Material.primary: NimbralTheme.accent
    Material.foreground: NimbralTheme.textPrimary
    Material.background: NimbralTheme.page

    // A shown, enabled item of the window's content (the window's own root item and content item
    // are no place for the focus).
    function usable(item) {
        return item !== null && item.parent !== null && item !== window.contentItem && item.visible
               && item.enabled && item.width > 0 && item.height > 0;
    }

    function restoreFocus() {
        if (window.usable(window.activeFocusItem))
            return;
        if (window.lastFocused !== null && window.usable(window.lastFocused)) {
            window.lastFocused.forceActiveFocus(Qt.OtherFocusReason);
            return;
        }
        const first = window.contentItem.nextItemInFocusChain(true);
        let item = first;
        for (let step = 0; item !== null && step < 1000; ++step) {
            if (item.activeFocusOnTab && window.usable(item)) {
                item.forceActiveFocus(Qt.TabFocusReason);
                return;
            }
            item = item.nextItemInFocusChain(true);
            if (item === first)
                return;
        }
    }

    // Once the turn that moved the focus has ended (a closing dialog hands it back first).
    Timer {
        id: restoreTimer
        interval: 0
        onTriggered: window.restoreFocus()
    }

    // A hidden item keeps the focus in Qt, where no key reaches anything (a disabled one loses it).
    Connections {
        target: window.activeFocusItem
        ignoreUnknownSignals: true
        function onVisibleChanged() {
            restoreTimer.restart();
        }
    }

    onActiveFocusItemChanged: {
        const item = window.activeFocusItem;
        if (window.usable(item) && item.activeFocusOnTab)
            window.lastFocused = item;
        else
            restoreTimer.restart();
    }
}
