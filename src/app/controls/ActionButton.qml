// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl

// A button of the access screens: "filled" (the main action), "outlined" or "text". While busy, a
// small white progress indicator takes the icon's place.
Button {
    id: control

    property string kind: "filled"
    property bool busy: false
    property int labelSize: 16
    property int labelWeight: Font.DemiBold

    readonly property bool filled: kind === "filled"
    readonly property color contentColor: {
        if (filled)
            return "white";
        return enabled ? NimbralTheme.accent : NimbralTheme.textSecondary;
    }

    hoverEnabled: true
    padding: 12
    leftPadding: 20
    rightPadding: 20
    topInset: 0
    bottomInset: 0
    font.pixelSize: labelSize
    font.weight: labelWeight
    font.capitalization: Font.MixedCase
    Accessible.name: text
    // A screen reader's "press" does what a click does (Qt 6.4 buttons ignore it otherwise).
    Accessible.onPressAction: {
        if (control.enabled)
            control.clicked();
    }

    contentItem: Item { // qmllint disable deferred-property-id
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 10

            Item {
                width: 22
                height: 22
                anchors.verticalCenter: parent.verticalCenter
                visible: control.busy || String(control.icon.source) !== ""

                IconImage {
                    anchors.fill: parent
                    visible: !control.busy
                    source: control.icon.source
                    sourceSize.width: 22
                    sourceSize.height: 22
                    color: control.contentColor
                }
                // A small white arc turning in place of the icon.
                Canvas {
                    id: spinner
                    objectName: "buttonSpinner"
                    readonly property bool running: control.busy
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    visible: running
                    onPaint: {
                        const context = getContext("2d");
                        context.reset();
                        context.lineWidth = 2.5;
                        context.lineCap = "round";
                        context.strokeStyle = "white";
                        context.beginPath();
                        context.arc(width / 2, height / 2, width / 2 - 2, 0, Math.PI * 1.5);
                        context.stroke();
                    }
                    NumberAnimation on rotation {
                        from: 0
                        to: 360
                        duration: 900
                        loops: Animation.Infinite
                        running: spinner.running
                    }
                }
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                textFormat: Text.PlainText
                font: control.font
                color: control.contentColor
            }
        }
    }

    background: Rectangle {
        implicitHeight: 48
        radius: NimbralTheme.radius
        color: {
            if (!control.filled)
                return control.down ? NimbralTheme.pressedFill : (control.hovered ? NimbralTheme.hoverFill : "transparent");
            if (!control.enabled)
                return control.busy ? NimbralTheme.accent : NimbralTheme.disabledFill;
            if (control.down)
                return NimbralTheme.accentPressed;
            return control.hovered ? NimbralTheme.accentHover : NimbralTheme.accent;
        }
        opacity: control.filled && control.busy ? 0.85 : 1
        border.width: control.kind === "outlined" ? 1 : 0
        border.color: control.enabled ? NimbralTheme.accentOutline : NimbralTheme.divider

        // The keyboard focus ring, just outside the button.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius + 3
            color: "transparent"
            border.width: 2
            border.color: NimbralTheme.accent
            visible: control.visualFocus
        }
    }
}
