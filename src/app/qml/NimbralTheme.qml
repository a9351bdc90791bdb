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
    readonly property int radius: 10
    readonly property int cardRadius: 20
}
