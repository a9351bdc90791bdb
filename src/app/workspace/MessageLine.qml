// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral.Controls

// One line of a bubble: the text, selectable, its eye button when it holds a secret, and its copy
// button. What it shows and copies comes from the message list: a line "<label>: <value>" copies
// its value, and a secret one shows the mask until the eye shows it. The text is read by screen
// readers as it is shown, so a hidden secret is read as its mask. With the keyboard focus, Enter
// or Space copies as the copy button does, Ctrl+C the selected part, the menu key (or Shift+F10)
// opens the line's menu, and the arrows ask to move to the line above or below; every copy goes
// through copyRequested (the workspace's clipboard guard), never straight to the clipboard.
// A line holding a one-time code key shows the current code in two groups beside its mask, with
// the seconds left of its period on a ring; its copy button (and Enter) copies the code.
RowLayout {
    id: line

    // The line as stored.
    property string text
    // What the line shows: the line, or the mask while its secret is hidden.
    property string shownText: text
    // What the copy button copies: the value of a line "<label>: <value>", else the line.
    property string copyText: text
    // The value of a line "<label>: <value>" ("" otherwise).
    property string value
    property bool labeled: false
    property bool secret: false
    property bool revealed: false
    // Counted from 1.
    property int number
    property real maximumTextWidth: 400
    // Whether Tab stops at the line and its buttons: only in the list's current bubble.
    property bool tabStop: false

    // The line holds a one-time code key: code is its current code in groups ("123 456"),
    // secondsLeft the seconds until the next one, of period seconds.
    property bool oneTimeCode: false
    property string code
    property int secondsLeft
    property int period: 30

    readonly property bool masked: secret && !revealed
    // What the buttons and the code beside the text take of the line's width.
    readonly property real besideTextWidth: (line.secret ? eyeButton.Layout.preferredWidth + line.spacing : 0) + (line.oneTimeCode ? codeText.implicitWidth + countdown.width + 2 * codeText.Layout.leftMargin + 2 * line.spacing : 0)

    signal copyRequested(string text)
    // Asks to show the secret (shown true) or to hide it again.
    signal revealRequested(bool shown)
    // step: -1 for the line above, +1 for the one below.
    signal moveRequested(int step)
    signal focused

    function focusText() {
        lineText.forceActiveFocus(Qt.OtherFocusReason);
    }

    // The line's menu while it is open: made when it opens, gone when it closes.
    property Menu menu: null

    // Opens the line's menu: at the pointer, or under the text when x is not given. The menu
    // belongs to the window, not to the line: a list's rows are no children of the window's.
    function openMenu(x, y) {
        if (!line.menu)
            line.menu = lineMenu.createObject(lineText.Window.contentItem) as Menu;
        if (x === undefined)
            line.menu.popup(lineText, 0, lineText.height);
        else
            line.menu.popup(lineText, x, y);
    }

    function refocusAfterMenu() {
        const focusItem = lineText.Window.activeFocusItem;
        if (focusItem === null || focusItem === lineText.Window.contentItem)
            focusText();
    }

    spacing: 2

    // A line that goes (its entry deleted, the list scrolled) takes its menu along.
    Component.onDestruction: {
        if (line.menu)
            line.menu.destroy();
    }

    TextEdit {
        id: lineText
        objectName: "messageLineText"
        Layout.preferredWidth: Math.min(implicitWidth, line.maximumTextWidth - line.besideTextWidth)
        Layout.alignment: Qt.AlignVCenter
        text: line.shownText
        readOnly: true
        // The mask is no text of the entry's to select.
        selectByMouse: !line.masked
        // Still a stop while focused: Qt refuses to drop the active focus item from the chain.
        activeFocusOnTab: line.tabStop || activeFocus
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        font.pixelSize: NimbralTheme.fontField
        color: NimbralTheme.textPrimary
        selectionColor: NimbralTheme.selection
        selectedTextColor: NimbralTheme.textPrimary
        Accessible.role: Accessible.StaticText
        Accessible.name: line.shownText
        Accessible.focusable: true
        Accessible.focused: activeFocus

        onActiveFocusChanged: {
            if (activeFocus)
                line.focused();
        }
        // A hidden secret loses any selection made while it showed.
        onTextChanged: deselect()
        Keys.onPressed: event => {
            if (event.matches(StandardKey.Copy)) {
                // Not the text control's own copy: that one bypasses the clipboard guard.
                event.accepted = true;
                if (lineText.selectedText.length > 0 && !line.masked)
                    line.copyRequested(lineText.selectedText);
            } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                event.accepted = true;
                line.copyRequested(line.copyText);
            } else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                event.accepted = true;
                line.openMenu();
            } else if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                event.accepted = true;
                line.moveRequested(event.key === Qt.Key_Up ? -1 : 1);
            }
        }

        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: (eventPoint, button) => {
                lineText.forceActiveFocus(Qt.MouseFocusReason);
                line.openMenu(eventPoint.position.x, eventPoint.position.y);
            }
        }

        // The keyboard focus ring, just outside the text.
        Rectangle {
            objectName: "messageLineFocusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: 6
            color: "transparent"
            border.width: 2
            border.color: NimbralTheme.accent
            visible: lineText.activeFocus
        }
    }
    // The current code, read by screen readers as it is shown.
    Label {
        id: codeText
        objectName: "oneTimeCodeText"
        Layout.alignment: Qt.AlignVCenter
        Layout.leftMargin: 8
        visible: line.oneTimeCode
        text: line.code
        textFormat: Text.PlainText
        font.family: "monospace"
        font.pixelSize: NimbralTheme.fontLarge
        font.bold: true
        color: NimbralTheme.accent
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    // The seconds left of the code's period: the number on a ring that empties as they pass.
    Item {
        id: countdown
        objectName: "oneTimeCodeCountdown"
        Layout.alignment: Qt.AlignVCenter
        Layout.rightMargin: 4
        implicitWidth: 26
        implicitHeight: 26
        width: implicitWidth
        visible: line.oneTimeCode

        Canvas {
            id: ring
            anchors.fill: parent
            readonly property real share: line.period > 0 ? line.secondsLeft / line.period : 0
            onShareChanged: requestPaint()
            onPaint: {
                const context = getContext("2d");
                context.reset();
                const middle = width / 2;
                context.lineWidth = 2.5;
                context.strokeStyle = NimbralTheme.cardOutline;
                context.beginPath();
                context.arc(middle, middle, middle - 2, 0, 2 * Math.PI);
                context.stroke();
                context.strokeStyle = NimbralTheme.accent;
                context.beginPath();
                context.arc(middle, middle, middle - 2, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * share);
                context.stroke();
            }
        }
        Label {
            objectName: "oneTimeCodeSecondsLeft"
            anchors.centerIn: parent
            text: String(line.secondsLeft)
            textFormat: Text.PlainText
            font.pixelSize: NimbralTheme.fontTiny - 2
            color: NimbralTheme.textSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    IconButton {
        id: eyeButton
        objectName: "revealLineButton"
        Layout.alignment: Qt.AlignVCenter
        Layout.preferredWidth: 32
        Layout.preferredHeight: 32
        visible: line.secret
        padding: 4
        iconSize: 16
        focusPolicy: line.tabStop || activeFocus ? Qt.StrongFocus : Qt.NoFocus
        icon.source: line.revealed ? "qrc:/icons/eye_off.svg" : "qrc:/icons/eye.svg"
        toolTip: line.revealed ? "Скрыть" : "Показать"
        onClicked: line.revealRequested(!line.revealed)
    }
    IconButton {
        objectName: "copyLineButton"
        Layout.alignment: Qt.AlignVCenter
        Layout.preferredWidth: 32
        Layout.preferredHeight: 32
        padding: 4
        iconSize: 16
        focusPolicy: line.tabStop || activeFocus ? Qt.StrongFocus : Qt.NoFocus
        icon.source: "qrc:/icons/copy.svg"
        toolTip: "Скопировать строку " + line.number
        onClicked: line.copyRequested(line.copyText)
    }

    Component {
        id: lineMenu

        Menu {
            id: menu
            objectName: "messageLineMenu"
            // As wide as its longest item, on a card of its own (the style's shadow does not
            // show everywhere, which left the items over the bubble's text).
            width: Math.max(copyWholeLineItem.implicitWidth, line.labeled ? copyValueItem.implicitWidth : 0) + leftPadding + rightPadding

            background: Rectangle {
                color: NimbralTheme.surface
                border.color: NimbralTheme.cardOutline
                border.width: 1
                radius: 8
            }

            // A screen reader's "press" does what a click does (Qt 6.4's items ignore it).
            MenuItem {
                id: copyWholeLineItem
                objectName: "copyWholeLineItem"
                text: "Копировать строку"
                Accessible.name: text
                Accessible.onPressAction: copyWholeLineItem.clicked()
                onTriggered: line.copyRequested(line.text)
            }
            MenuItem {
                id: copyValueItem
                objectName: "copyValueItem"
                text: "Копировать значение"
                Accessible.name: text
                Accessible.onPressAction: copyValueItem.clicked()
                onTriggered: line.copyRequested(line.value)
            }

            // A line without a label has no value of its own.
            Component.onCompleted: {
                if (!line.labeled)
                    menu.removeItem(copyValueItem);
            }
            onClosed: {
                // Back to the line whose menu it was, unless a press elsewhere took the focus.
                line.refocusAfterMenu();
                line.menu = null;
                menu.destroy();
            }
        }
    }
}
