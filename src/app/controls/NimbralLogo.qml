// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick

// The product logo, full size (408 x 92) or compact (154 x 36). Given another size, the image is
// fitted into it.
Item {
    id: logo

    property bool compact: false

    implicitWidth: compact ? 154 : 408
    implicitHeight: compact ? 36 : 92

    Image {
        anchors.fill: parent
        source: logo.compact ? "qrc:/brand/nimbral_logo_compact.png" : "qrc:/brand/nimbral_logo.png"
        fillMode: Image.PreserveAspectFit
        horizontalAlignment: Image.AlignHCenter
        verticalAlignment: Image.AlignVCenter
        smooth: true
        mipmap: true
    }
}
