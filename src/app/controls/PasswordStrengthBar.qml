// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral.Controls

// How strong a password is: five segments, one more filled with each score (0 to 4), and the
// verdict beside them. Read as one line: "Надёжность: <verdict>".
RowLayout {
    id: bar

    property int score: 0
    property string verdict

    readonly property color fill: bar.score < 2 ? NimbralTheme.strengthWeak
                                                : bar.score < 3 ? NimbralTheme.strengthFair
                                                                : NimbralTheme.strengthStrong

    spacing: 12

    RowLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        spacing: 4

        // One segment for each score; written out, since a Repeater's delegate cannot read the
        // bar's properties without an unqualified lookup.
        Segment {
            color: 0 <= bar.score ? bar.fill : NimbralTheme.strengthTrack
        }
        Segment {
            color: 1 <= bar.score ? bar.fill : NimbralTheme.strengthTrack
        }
        Segment {
            color: 2 <= bar.score ? bar.fill : NimbralTheme.strengthTrack
        }
        Segment {
            color: 3 <= bar.score ? bar.fill : NimbralTheme.strengthTrack
        }
        Segment {
            color: 4 <= bar.score ? bar.fill : NimbralTheme.strengthTrack
        }
    }

    component Segment: Rectangle {
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        implicitHeight: 6
        radius: 3
    }

    Label {
        objectName: "passwordStrengthVerdict"
        Layout.alignment: Qt.AlignVCenter
        text: "Надёжность: " + bar.verdict
        textFormat: Text.PlainText
        font.pixelSize: NimbralTheme.fontBody
        font.bold: true
        color: bar.fill
    }
}
