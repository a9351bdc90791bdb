// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral.Controls
import Nimbral.Workspace

// The open vault's top bar: the compact logo, the space switch, the sync, settings and lock buttons.
// In a narrow window the space switch turns compact and the bar tightens.
ToolBar {
    id: bar
    objectName: "workspaceTopBar"

    required property VaultWorkspace workspace
    // A sync that the user started runs: the sync button waits, turning, until it ends.
    property bool syncing: false
    readonly property bool compact: bar.workspace.compactSpaceSwitch(bar.Window.width)

    // The user picked a space; the page keeps the list's place before it changes.
    signal spaceChosen(string space)
    signal syncRequested()
    signal settingsRequested()

    leftPadding: 16
    rightPadding: bar.compact ? 4 : 8
    topPadding: 8
    bottomPadding: 8
    background: Rectangle {
        color: NimbralTheme.page
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: NimbralTheme.divider
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: bar.compact ? 2 : 12

        NimbralLogo {
            objectName: "workspaceLogo"
            compact: true
            Layout.preferredWidth: 154
            Layout.preferredHeight: 36
            Layout.maximumWidth: 154
            // In a narrow window the logo gives way first.
            Layout.minimumWidth: 24
            Layout.fillWidth: true
        }
        VaultSpaceHeaderSwitch {
            objectName: "spaceSwitch"
            activeSpace: bar.workspace.activeSpace
            compact: bar.compact
            onSpaceChosen: space => bar.spaceChosen(space)
        }
        Item {
            Layout.fillWidth: true
        }
        IconButton {
            objectName: "syncButton"
            Layout.preferredWidth: bar.compact ? 32 : implicitWidth
            enabled: !bar.syncing
            // The spinner takes the icon's place while a sync runs.
            icon.source: bar.syncing ? "" : "qrc:/icons/sync.svg"
            toolTip: "Синхронизировать"
            onClicked: bar.syncRequested()

            BusyIndicator {
                objectName: "syncBusyIndicator"
                anchors.centerIn: parent
                width: 26
                height: 26
                padding: 2
                running: bar.syncing
                visible: running
            }
        }
        IconButton {
            objectName: "settingsButton"
            Layout.preferredWidth: bar.compact ? 32 : implicitWidth
            icon.source: "qrc:/icons/settings.svg"
            toolTip: "Настройки"
            onClicked: bar.settingsRequested()
        }
        // While a lock waits for its save (which keeps failing), the button turns and offers to
        // lock without saving.
        IconButton {
            id: lockButton
            objectName: "lockButton"
            Layout.preferredWidth: bar.compact ? 32 : implicitWidth
            icon.source: "qrc:/icons/lock.svg"
            highlighted: bar.workspace.lockPending
            toolTip: bar.workspace.lockPending ? "Vault заблокируется после сохранения"
                                               : "Заблокировать vault"
            onClicked: {
                if (bar.workspace.lockPending)
                    lockMenu.open();
                else
                    bar.workspace.lockAfterSave();
            }

            BusyIndicator {
                objectName: "lockPendingIndicator"
                anchors.centerIn: parent
                width: 40
                height: 40
                padding: 2
                running: bar.workspace.lockPending
                visible: running
            }

            Menu {
                id: lockMenu
                objectName: "lockMenu"
                x: lockButton.width - width
                y: lockButton.height

                MenuItem {
                    objectName: "lockWithoutSavingItem"
                    text: "Заблокировать без сохранения"
                    Accessible.name: text
                    onTriggered: bar.workspace.lockWithoutSaving()
                }
            }
        }
    }
}
