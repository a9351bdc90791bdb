import QtQuick

// A part of the chats pane that the narrow layout fades in and out (200 ms: ease-out cubic coming
// in, ease-in cubic going out); the wide layout shows it at once. Faded out, it is neither drawn
// nor reachable by keyboard or pointer.
FocusScope {
    id: part

    // Whether the part is shown; `animated`: whether a change fades.
    property bool shown: true
    property bool animated: false

    opacity: part.shown ? 1 : 0
    visible: opacity > 0
    enabled: part.shown

    Behavior on opacity {
        enabled: part.animated

        NumberAnimation {
            duration: 200
            easing.type: part.shown ? Easing.OutCubic : Easing.InCubic
        }
    }
}
