// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Nimbral.Composer
import Nimbral.Controls

// A composer's text field: one line high at first, growing up to `maximumLines`, then scrolling.
// Enter inserts a line break; Ctrl+Enter (without Shift, Alt or Meta) is the composer's send; Tab
// moves on instead of typing a tab. insertText() puts a text (an emoji, a generated password's
// line) at the caret.
ScrollView {
    id: scroller
    objectName: "composerFieldBox"

    required property ComposerState composerState
    // The hint in the empty field, also its accessible name.
    property string placeholder
    // Shown as the field's tooltip while the pointer rests on it, and told as its description.
    property string hint
    property int maximumLines: 6

    // Where insertText() puts a text: the selection, or nowhere (-1: appended) while the field
    // never had a caret.
    readonly property int insertStart: field.caretPlaced ? field.selectionStart : -1
    readonly property int insertEnd: field.caretPlaced ? field.selectionEnd : -1

    // Inserts at the field's caret, over its selection; appended when the field never had one.
    function insertText(text) {
        const caret = scroller.composerState.insert(text, scroller.insertStart, scroller.insertEnd);
        field.select(caret, caret);
        field.caretPlaced = true;
    }

    // Gives the field the keyboard focus back, as a panel that opened from the composer closes.
    function focusField() {
        field.forceActiveFocus();
    }

    height: Math.min(field.implicitHeight, field.maximumHeight)
    clip: true

    TextArea {
        id: field
        objectName: "composerField"

        // Whether the field ever had a caret (focus); until then text is appended.
        property bool caretPlaced: false
        readonly property real maximumHeight: metrics.lineSpacing * scroller.maximumLines + topPadding + bottomPadding

        text: scroller.composerState.text
        textFormat: TextEdit.PlainText
        placeholderText: scroller.placeholder
        wrapMode: TextEdit.Wrap
        font.pixelSize: NimbralTheme.fontField
        color: NimbralTheme.textPrimary
        selectionColor: NimbralTheme.selection
        selectedTextColor: NimbralTheme.textPrimary
        // The selection stays when an emoji button takes the focus.
        persistentSelection: true
        leftPadding: 14
        rightPadding: 14
        topPadding: 11
        bottomPadding: 11
        Accessible.name: scroller.placeholder
        Accessible.description: scroller.hint
        hoverEnabled: true
        ToolTip.visible: scroller.hint !== "" && hovered
        ToolTip.delay: 600
        ToolTip.text: scroller.hint

        onTextChanged: scroller.composerState.text = text
        onActiveFocusChanged: {
            if (activeFocus)
                caretPlaced = true;
        }
        // Tab moves on instead of typing a tab: the field is no keyboard trap.
        Keys.onTabPressed: event => {
            event.accepted = true;
            field.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason);
        }
        Keys.onBacktabPressed: event => {
            event.accepted = true;
            field.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason);
        }
        Keys.onPressed: event => {
            if (scroller.composerState.isSendShortcut(event.key, event.modifiers)) {
                event.accepted = true;
                scroller.composerState.send();
            }
        }

        FontMetrics {
            id: metrics
            font: field.font
        }

        background: Rectangle {
            radius: NimbralTheme.radius
            color: NimbralTheme.fieldFill
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? NimbralTheme.accent : NimbralTheme.fieldOutline
        }
    }
}
