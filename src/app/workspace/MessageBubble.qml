// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral.Attachments
import Nimbral.Controls
import Nimbral.Workspace

// One entry as a message: its lines (each with a copy button), its attachments and its time, on
// a card aligned to the left, with the edit and delete buttons on its right; at most 620 logical
// pixels wide together. A tap on the card outside the line texts edits the entry. Only the list's
// current bubble takes Tab; the arrows move from line to line (lineMoveRequested).
Item {
    id: bubble

    // One map per line, as the message list gives them (text, shownText, copyText, value,
    // labeled, secret, revealed).
    property var lines: []
    property var attachments: []
    property string timeText
    // The list's current bubble: Tab stops at its lines and buttons.
    property bool current: false
    // The time the lines' one-time codes are shown at (the message list's).
    property TotpCodeClock codeClock: null

    signal editRequested
    signal deleteRequested
    signal copyRequested(string text)
    // The secret of the line `line` (counted from 0) to be shown, or hidden again.
    signal revealRequested(int line, bool shown)
    signal downloadRequested(string attachmentId)
    // From the line `line` (counted from 0), one up (step -1) or down (+1).
    signal lineMoveRequested(int line, int step)
    // A line took the keyboard focus.
    signal lineFocused

    readonly property int lineCount: lineRepeater.count

    // Gives the keyboard focus to the line (counted from 0; the last one when out of range).
    function focusLine(index) {
        const shown = lineRepeater.itemAt(index >= 0 && index < lineRepeater.count ? index : lineRepeater.count - 1);
        if (shown)
            (shown as MessageLine).focusText();
    }

    readonly property int maximumWidth: 620
    readonly property int buttonsWidth: buttons.implicitWidth + row.spacing
    readonly property int cardPadding: 14
    // A line's text leaves room for the card's padding and the line's copy button (a secret
    // line's eye button takes its own room).
    readonly property real maximumTextWidth: Math.min(bubble.maximumWidth, bubble.width) -
                                             bubble.buttonsWidth - 2 * bubble.cardPadding - 34

    implicitHeight: row.implicitHeight

    Row {
        id: row
        spacing: 4

        Rectangle {
            id: card
            objectName: "messageBubbleCard"
            width: content.implicitWidth + 2 * bubble.cardPadding
            height: content.implicitHeight + 2 * bubble.cardPadding - 4
            radius: 16
            color: NimbralTheme.surface
            border.color: NimbralTheme.cardOutline
            border.width: 1

            // Under the texts and buttons: only taps that miss them edit.
            MouseArea {
                objectName: "messageBubbleTapArea"
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: bubble.editRequested()
            }

            ColumnLayout {
                id: content
                x: bubble.cardPadding
                y: bubble.cardPadding - 6
                spacing: 0

                Repeater {
                    id: lineRepeater
                    // By count: a line shown or hidden, or an edit that keeps the number of
                    // lines, updates the lines in place instead of making them anew (which would
                    // drop the keyboard focus from the eye just pressed).
                    model: bubble.lines.length

                    delegate: MessageLine {
                        id: messageLine

                        required property int index
                        readonly property var lineItem: bubble.lines[index]
                        // The code of a line holding a one-time code key, at the clock's time.
                        readonly property var codeNow: lineItem.oneTimeCode && bubble.codeClock ? bubble.codeClock.codeOf(lineItem.text, bubble.codeClock.now) : null

                        // The clock runs while a line showing a code is on screen.
                        readonly property bool wantsClock: lineItem.oneTimeCode && visible && Window.visibility !== Window.Minimized && Window.visibility !== Window.Hidden
                        property TotpCodeClock heldClock: null
                        function holdClock() {
                            const wanted = messageLine.wantsClock ? bubble.codeClock : null;
                            if (wanted === messageLine.heldClock)
                                return;
                            if (messageLine.heldClock)
                                messageLine.heldClock.release();
                            messageLine.heldClock = wanted;
                            if (wanted)
                                wanted.hold();
                        }
                        onWantsClockChanged: holdClock()
                        Component.onCompleted: holdClock()
                        Component.onDestruction: {
                            if (messageLine.heldClock)
                                messageLine.heldClock.release();
                        }

                        text: lineItem.text
                        shownText: lineItem.shownText
                        copyText: codeNow ? codeNow.code : lineItem.copyText
                        oneTimeCode: codeNow !== null
                        code: codeNow ? codeNow.groupedCode : ""
                        secondsLeft: codeNow ? codeNow.secondsLeft : 0
                        period: codeNow ? codeNow.period : 30
                        value: lineItem.value
                        labeled: lineItem.labeled
                        secret: lineItem.secret
                        revealed: lineItem.revealed
                        number: index + 1
                        maximumTextWidth: bubble.maximumTextWidth
                        tabStop: bubble.current
                        onCopyRequested: text => bubble.copyRequested(text)
                        onRevealRequested: shown => bubble.revealRequested(index, shown)
                        onMoveRequested: step => bubble.lineMoveRequested(index, step)
                        onFocused: bubble.lineFocused()
                    }
                }

                Repeater {
                    model: bubble.attachments

                    delegate: AttachmentTile {
                        required property var modelData

                        objectName: "attachmentTile"
                        Layout.topMargin: 4
                        Layout.bottomMargin: 2
                        maximumWidth: bubble.maximumTextWidth + 34
                        tabStop: bubble.current
                        name: modelData.name
                        sizeText: modelData.sizeText
                        onDownloadRequested: bubble.downloadRequested(modelData.id)
                    }
                }

                Label {
                    objectName: "messageTime"
                    Layout.alignment: Qt.AlignRight
                    Layout.rightMargin: 2
                    text: bubble.timeText
                    textFormat: Text.PlainText
                    font.pixelSize: NimbralTheme.fontTiny
                    color: NimbralTheme.textSecondary
                }
            }
        }

        // At the card's bottom, beside the time: Tab reaches them after the lines and files.
        Row {
            id: buttons
            y: card.height - height
            spacing: 0

            IconButton {
                objectName: "editMessageButton"
                width: 36
                height: 36
                padding: 6
                iconSize: 18
                icon.source: "qrc:/icons/edit.svg"
                focusPolicy: bubble.current || activeFocus ? Qt.StrongFocus : Qt.NoFocus
                toolTip: "Редактировать сообщение"
                onClicked: bubble.editRequested()
            }
            IconButton {
                objectName: "deleteMessageButton"
                width: 36
                height: 36
                padding: 6
                iconSize: 18
                icon.source: "qrc:/icons/delete.svg"
                focusPolicy: bubble.current || activeFocus ? Qt.StrongFocus : Qt.NoFocus
                toolTip: "Удалить сообщение"
                onClicked: bubble.deleteRequested()
            }
        }
    }
}
