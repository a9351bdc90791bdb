// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

pragma Singleton
import QtQuick

// The app's few colours and shapes: light only, one blue accent.
QtObject {
    readonly property color accent: "#1F5FD1"
    readonly property color accentPressed: "#184CA8"
    readonly property color accentHover: "#2A6BDE"
    readonly property color page: "#F6F8FC"
    readonly property color surface: "#FFFFFF"
    readonly property color textPrimary: "#13213F"
    readonly property color textSecondary: "#5A6780"
    readonly property color fieldFill: "#F2F5FA"
    readonly property color fieldOutline: "#C3CDDD"
    readonly property color divider: "#D9E0EC"
    readonly property color errorText: "#8C1D18"
    readonly property color errorFill: "#FDECEA"
    readonly property color errorOutline: "#F5C6C1"
    readonly property color disabledFill: "#C9D3E6"
    // Selected text in fields.
    readonly property color selection: "#BBD0F5"
    // Outlines of cards and bubbles, and of file tiles.
    readonly property color cardOutline: "#DDE5F2"
    readonly property color tileOutline: "#E3E9F4"
    readonly property color tileFill: "#E4ECFB"
    // Counters and day chips.
    readonly property color chipFill: "#E4EAF5"
    // Outlined controls: hovered, pressed and their accent outline.
    readonly property color hoverFill: "#EEF3FD"
    readonly property color pressedFill: "#E3ECFB"
    readonly property color accentOutline: "#9DB6E4"
    // The soft shadow under the access card.
    readonly property color cardShadow: "#1A56C8"
    readonly property color snackFill: "#2B3340"
    // An action on a snack message ("Отменить"): a light accent on the dark fill.
    readonly property color snackAction: "#9EC1FF"
    // A password's strength bar: weak, fair, strong; the empty part of the bar.
    readonly property color strengthWeak: "#C62828"
    readonly property color strengthFair: "#9A5B00"
    readonly property color strengthStrong: "#2E7D32"
    readonly property color strengthTrack: "#E1E6EF"
    // Font sizes in logical pixels, smallest first.
    readonly property int fontTiny: 12
    readonly property int fontSmall: 13
    readonly property int fontBody: 14
    readonly property int fontField: 15
    readonly property int fontLarge: 16
    readonly property int fontHeading: 17
    readonly property int fontTitle: 18
    readonly property int fontDisplay: 20
    readonly property int radius: 10
    readonly property int cardRadius: 20
}
