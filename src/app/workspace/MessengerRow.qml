// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Nimbral.Workspace

// One row of the messenger's list: the day chip when the entry starts a day, then its bubble.
Column {
    id: row

    required property int index
    required property string entryId
    // The lines as the message list shows them (VaultMessageListModel::LineItemsRole).
    required property var lineItems
    required property string timeText
    required property bool startsDay
    required property string dayText
    required property var attachments

    // The list's current row: Tab stops in its bubble.
    property bool current: false
    // The time the one-time codes are shown at.
    property TotpCodeClock codeClock: null
    readonly property int lineCount: bubble.lineCount

    signal editRequested
    signal deleteRequested
    signal copyRequested(string text)
    signal revealRequested(int line, bool shown)
    signal downloadRequested(string attachmentId)
    signal lineMoveRequested(int line, int step)
    signal lineFocused

    function focusLine(line) {
        bubble.focusLine(line);
    }

    spacing: 4

    MessageDateChip {
        objectName: "messageDateChip"
        width: row.width
        visible: row.startsDay
        text: row.dayText
    }
    MessageBubble {
        id: bubble
        objectName: "messageBubble"
        width: row.width
        lines: row.lineItems
        attachments: row.attachments
        timeText: row.timeText
        current: row.current
        codeClock: row.codeClock
        onEditRequested: row.editRequested()
        onDeleteRequested: row.deleteRequested()
        onCopyRequested: text => row.copyRequested(text)
        onRevealRequested: (line, shown) => row.revealRequested(line, shown)
        onDownloadRequested: id => row.downloadRequested(id)
        onLineMoveRequested: (line, step) => row.lineMoveRequested(line, step)
        onLineFocused: row.lineFocused()
    }
}
