import QtQuick

// One row of the messenger's list: the day chip when the entry starts a day, then its bubble.
Column {
    id: row

    required property int index
    required property string entryId
    required property var lines
    required property string timeText
    required property bool startsDay
    required property string dayText
    required property var attachments

    // The list's current row: Tab stops in its bubble.
    property bool current: false
    readonly property int lineCount: bubble.lineCount

    signal editRequested
    signal deleteRequested
    signal copyRequested(string text)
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
        lines: row.lines
        attachments: row.attachments
        timeText: row.timeText
        current: row.current
        onEditRequested: row.editRequested()
        onDeleteRequested: row.deleteRequested()
        onCopyRequested: text => row.copyRequested(text)
        onDownloadRequested: id => row.downloadRequested(id)
        onLineMoveRequested: (line, step) => row.lineMoveRequested(line, step)
        onLineFocused: row.lineFocused()
    }
}
