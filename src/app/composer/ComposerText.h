// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

namespace nimbral {

// The composer's text rules, shared by the vault composer and the chat composer.
namespace composer {

// The 16 emoji of the composer's panel, in the panel's order.
QStringList emojiSet();

// Below this width (logical pixels) the composer hides its emoji button and panel.
constexpr qreal emojiMinimumWidth = 600;

inline bool showsEmoji(qreal composerWidth) {
    return composerWidth >= emojiMinimumWidth;
}

struct TextEdit {
    QString text;
    int caret = 0;
};

// Inserts at the selection (replacing it) or at the caret; a field without a caret (a negative
// start or end) gets the text appended. The caret lands right after the inserted text.
TextEdit insertText(const QString& text, int selectionStart, int selectionEnd,
                    const QString& inserted);

// The line as inserted at the selection (as insertText takes it) so that it stands on a line of its
// own: a line break before it unless it starts the text or a line, and after it unless it ends
// the text or a line follows anyway.
QString ownLine(const QString& text, int selectionStart, int selectionEnd, const QString& line);

// Ctrl+Enter (either Enter key) without Shift, Alt or Meta sends; plain Enter is a line break.
bool isSendShortcut(int key, int modifiers);

}  // namespace composer
}  // namespace nimbral
