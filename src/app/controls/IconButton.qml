// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls

// An icon button with its tooltip. Reachable by Tab; the tooltip also shows
// while the button has keyboard focus, beside the button where it covers no other control.
ToolButton {
    id: control

    property string toolTip
    // Shown as the tooltip in place of the name where a key does the same ("Ctrl+Enter — …"),
    // and told as the button's description.
    property string shortcutHint
    property int iconSize: 22

    display: AbstractButton.IconOnly
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    icon.width: iconSize
    icon.height: iconSize
    icon.color: highlighted ? NimbralTheme.accent : NimbralTheme.textSecondary
    Accessible.name: toolTip
    Accessible.description: shortcutHint
    // A screen reader's "press" does what a click does (Qt 6.4 buttons ignore it otherwise).
    Accessible.onPressAction: {
        if (control.enabled)
            control.clicked();
    }


    // The keyboard focus ring, round like the button's press highlight.
    Rectangle {
        anchors.centerIn: parent
        width: Math.min(control.width, control.height) - 4
        height: width
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: NimbralTheme.accent
        visible: control.visualFocus
    }

    // Made only while it shows: a list holds many buttons. The component reaches the button's id,
    // which the linter counts as unqualified access.
    // qmllint disable unqualified
    Loader {
        objectName: "toolTipLoader"
        active: control.toolTip !== "" && (control.hovered || control.visualFocus)
        sourceComponent: Component {
            BesideToolTip {
                objectName: "toolTip"
                target: control
                text: control.shortcutHint !== "" ? control.shortcutHint : control.toolTip
                visible: true
            }
        }
    }
    // qmllint enable unqualified
}
