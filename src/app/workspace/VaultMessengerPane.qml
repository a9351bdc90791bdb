// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Nimbral.Attachments
import Nimbral.Composer
import Nimbral.Controls
import Nimbral.Workspace

// The body of the spaces "main" and "notes": the search row, the entries as messages grouped by
// day (newest first), and the composer. It keeps no vault data: everything comes from the
// workspace, and every action goes to it. The whole pane takes dropped files.
Item {
    id: pane

    required property VaultWorkspace workspace

    // Keeps the list's place for the space shown; called before the space changes.
    function rememberScrollPosition() {
        const row = list.indexAt(list.width / 2, list.contentY + 1);
        pane.workspace.rememberScrollPosition(pane.shownSpace, row < 0 ? 0 : row);
    }
    function restoreScrollPosition() {
        pane.shownSpace = pane.workspace.activeSpace;
        const row = pane.workspace.scrollPosition(pane.shownSpace);
        if (row > 0 && row < list.count)
            list.positionViewAtIndex(row, ListView.Beginning);
        else
            list.positionViewAtBeginning();
    }

    // Gives the keyboard focus to a line of the entry in row `row` (the last line when `line` is
    // out of range) and scrolls that entry into view; nothing beyond the list's ends.
    function focusEntryLine(row, line) {
        if (row < 0 || row >= list.count)
            return;
        list.positionViewAtIndex(row, ListView.Contain);
        // The row becomes the current one as its line takes the focus (onLineFocused).
        (list.itemAtIndex(row) as MessengerRow)?.focusLine(line);
    }
    // From line `line` of row `row`, one line up or down, into the next entry at its ends.
    function moveLine(row, line, step) {
        const shown = list.itemAtIndex(row) as MessengerRow;
        const next = line + step;
        if (shown && next >= 0 && next < shown.lineCount)
            pane.focusEntryLine(row, next);
        else
            pane.focusEntryLine(row + step, step > 0 ? 0 : -1);
    }

    // The space whose list is shown.
    property string shownSpace
    // Files are being dragged over the pane.
    property bool dragging: false
    // The composer's height, chips included: snack messages are shown above it.
    readonly property real composerHeight: composer.height

    Component.onCompleted: restoreScrollPosition()

    Connections {
        target: pane.workspace
        function onActiveSpaceChanged() {
            pane.restoreScrollPosition();
        }
    }
    // A message that arrives on top (sent, edited, or a new search) is shown.
    Connections {
        target: pane.workspace.messages
        function onRowsInserted(parent, first, last) {
            if (first === 0)
                list.positionViewAtBeginning();
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 10
            Layout.bottomMargin: 6
            spacing: 10

            TextField {
                id: searchField
                objectName: "searchField"
                Layout.fillWidth: true
                Layout.preferredHeight: 44
                text: pane.workspace.query
                placeholderText: "Поиск по сообщениям"
                font.pixelSize: NimbralTheme.fontField
                leftPadding: 42
                rightPadding: clearButton.visible ? 44 : 14
                topPadding: 0
                bottomPadding: 0
                verticalAlignment: TextInput.AlignVCenter
                color: NimbralTheme.textPrimary
                selectionColor: NimbralTheme.selection
                selectedTextColor: NimbralTheme.textPrimary
                Accessible.name: "Поиск по сообщениям"
                onTextEdited: pane.workspace.setQuery(text)

                background: Rectangle {
                    radius: NimbralTheme.radius
                    color: NimbralTheme.fieldFill
                    border.width: searchField.activeFocus ? 2 : 1
                    border.color: searchField.activeFocus ? NimbralTheme.accent : NimbralTheme.fieldOutline

                    IconImage {
                        x: 13
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20
                        height: 20
                        sourceSize.width: 20
                        sourceSize.height: 20
                        source: "qrc:/icons/search.svg"
                        color: searchField.activeFocus ? NimbralTheme.accent : NimbralTheme.textSecondary
                    }
                }

                IconButton {
                    id: clearButton
                    objectName: "clearSearchButton"
                    visible: searchField.text.length > 0
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    width: 36
                    height: 36
                    padding: 7
                    iconSize: 18
                    icon.source: "qrc:/icons/close.svg"
                    toolTip: "Очистить поиск"
                    onClicked: {
                        searchField.clear();
                        pane.workspace.setQuery("");
                        searchField.forceActiveFocus();
                    }
                }
            }

            MessageCounter {
                objectName: "messageCounter"
                count: pane.workspace.messages.count
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: list
                objectName: "messageList"
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 8
                visible: count > 0
                clip: true
                model: pane.workspace.messages
                // Items are built up to 900 logical pixels beyond the visible area.
                cacheBuffer: 900
                spacing: 8
                topMargin: 4
                bottomMargin: 12
                boundsBehavior: Flickable.StopAtBounds
                reuseItems: false

                ScrollBar.vertical: ScrollBar {}

                // The arrows move through the lines of every entry (the lines handle them);
                // Tab stops only in the current entry.
                keyNavigationEnabled: false

                delegate: MessengerRow {
                    id: row

                    width: ListView.view.width - 8
                    current: ListView.isCurrentItem
                    codeClock: pane.workspace.messages.codeClock
                    onEditRequested: pane.workspace.editEntry(row.entryId)
                    onDeleteRequested: pane.workspace.deleteEntry(row.entryId)
                    onCopyRequested: text => pane.workspace.copyValue(text)
                    onRevealRequested: (line, shown) => pane.workspace.messages.setLineRevealed(row.index, line, shown)
                    onDownloadRequested: id => pane.workspace.attachments.saveAttachment(row.entryId, id)
                    onLineMoveRequested: (line, step) => pane.moveLine(row.index, line, step)
                    onLineFocused: {
                        list.currentIndex = row.index;
                        list.positionViewAtIndex(row.index, ListView.Contain);
                    }
                }
            }

            MessengerEmptyState {
                objectName: "messengerEmptyState"
                anchors.fill: parent
                visible: list.count === 0
                text: pane.workspace.emptyStateText
            }
        }

        MessageComposer {
            id: composer
            objectName: "messageComposer"
            Layout.fillWidth: true
            composer: pane.workspace.composer
            attachments: pane.workspace.attachments
        }
    }

    // Over everything, so that the search row, the list and the composer all take the drop.
    DropArea {
        objectName: "messengerDropArea"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: pane.dragging = true
        onExited: pane.dragging = false
        onDropped: drop => {
            pane.dragging = false;
            if (drop.hasUrls) {
                drop.acceptProposedAction();
                pane.workspace.attachments.attachDroppedFiles(drop.urls);
            }
        }
    }

    DropFilesOverlay {
        objectName: "dropFilesOverlay"
        anchors.fill: parent
        anchors.margins: 4
        visible: pane.dragging
    }
}
