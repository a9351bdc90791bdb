// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral.Chats
import Nimbral.Controls
import Nimbral.Workspace

// The thread list: the header ("Контакты" and "Добавить"), then one tile per thread, newest
// first, or the empty state when there are none.
ChatFade {
    id: list


    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 12
            Layout.topMargin: 10
            Layout.bottomMargin: 6
            spacing: 8

            Label {
                objectName: "chatThreadsTitle"
                Layout.fillWidth: true
                text: "Контакты"
                elide: Text.ElideRight
                font.pixelSize: NimbralTheme.fontTitle
                font.weight: Font.DemiBold
                color: NimbralTheme.textPrimary
            }
            ActionButton {
                objectName: "addContactButton"
                kind: "text"
                text: "Добавить"
                icon.source: "qrc:/icons/person_add.svg"
                labelSize: NimbralTheme.fontBody
                leftPadding: 12
                rightPadding: 14
                topPadding: 8
                bottomPadding: 8
                focusPolicy: Qt.StrongFocus
                Accessible.name: text
                onClicked: list.paneState.addContact()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: threads
                objectName: "chatThreads"
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                visible: count > 0
                clip: true
                model: list.paneState.threads
                spacing: 6
                topMargin: 2
                bottomMargin: 12
                boundsBehavior: Flickable.StopAtBounds
                // Every tile stays in the tab order, however long the list.
                cacheBuffer: 100000

                ScrollBar.vertical: ScrollBar {}

                delegate: ChatThreadTile {
                    width: ListView.view.width
                    onSelected: id => list.paneState.selectThread(id)
                    onDeleteRequested: id => list.paneState.deleteThread(id)
                }
            }

            MessengerEmptyState {
                objectName: "chatThreadsEmptyState"
                anchors.fill: parent
                visible: threads.count === 0
                text: list.paneState.threadsEmptyText
            }
        }
    }
}
