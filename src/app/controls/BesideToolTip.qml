// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls

// A tooltip placed beside its control where it covers no other control: above it, else below,
// right or left of it, inside the window; where every side covers one, the side that covers
// least. The style's own tooltip sits above the control whatever is there (the row above).
ToolTip {
    id: tip

    // The control the tip tells of; its parent.
    required property Item target

    readonly property int gap: 4

    parent: target
    delay: 400
    onAboutToShow: tip.place()
    onImplicitWidthChanged: {
        if (tip.visible)
            tip.place();
    }

    function sceneRect(item) {
        const topLeft = item.mapToItem(null, 0, 0);
        return Qt.rect(topLeft.x, topLeft.y, item.width, item.height);
    }

    function overlapArea(a, b) {
        const w = Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x);
        const h = Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y);
        return w > 0 && h > 0 ? w * h : 0;
    }

    // The rects of the shown controls a user reaches by Tab, but the target and those holding it,
    // under the root (the window's page, or the overlay for a control in a popup).
    function controlRects(root) {
        const holders = [];
        for (let item = tip.target; item !== null; item = item.parent)
            holders.push(item);
        const rects = [];
        const walk = item => {
            if (!item.visible || item.opacity === 0)
                return;
            if (item.activeFocusOnTab && item.width > 0 && item.height > 0
                    && holders.indexOf(item) < 0)
                rects.push(tip.sceneRect(item));
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i]);
        };
        walk(root);
        return rects;
    }

    function place() {
        const window = tip.target.Window.window;
        if (window === null)
            return;
        const overlay = tip.target.Overlay.overlay;
        let inPopup = false;
        for (let item = tip.target; item !== null; item = item.parent) {
            if (item === overlay)
                inPopup = true;
        }
        const controls = tip.controlRects(inPopup ? overlay : tip.target.Window.contentItem);
        const own = tip.sceneRect(tip.target);
        const w = tip.implicitWidth;
        const h = tip.implicitHeight;
        const centreX = own.x + (own.width - w) / 2;
        const centreY = own.y + (own.height - h) / 2;
        const sides = [Qt.rect(centreX, own.y - h - tip.gap, w, h),
                       Qt.rect(centreX, own.y + own.height + tip.gap, w, h),
                       Qt.rect(own.x + own.width + tip.gap, centreY, w, h),
                       Qt.rect(own.x - w - tip.gap, centreY, w, h)];
        let best = null;
        let bestCover = -1;
        for (const side of sides) {
            // The popup's margins keep it inside the window: a side that does not fit there
            // would be pushed over the control.
            const clamped = Qt.rect(Math.max(tip.margins, Math.min(side.x,
                                                                   window.width - w - tip.margins)),
                                    Math.max(tip.margins, Math.min(side.y,
                                                                   window.height - h - tip.margins)),
                                    w, h);
            let cover = tip.overlapArea(clamped, own);
            for (const rect of controls)
                cover += tip.overlapArea(clamped, rect);
            if (bestCover < 0 || cover < bestCover) {
                best = clamped;
                bestCover = cover;
            }
            if (cover === 0)
                break;
        }
        tip.x = best.x - own.x;
        tip.y = best.y - own.y;
    }
}
