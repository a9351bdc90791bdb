// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/composer/ComposerState.h"

#include "app/composer/ComposerText.h"

namespace nimbral {

ComposerState::ComposerState(QObject* parent) : QObject(parent) {}

void ComposerState::setText(const QString& text) {
    if (text == _text) {
        return;
    }
    _text = text;
    Q_EMIT textChanged();
}

QStringList ComposerState::emojiSet() {
    return composer::emojiSet();
}

int ComposerState::insert(const QString& text, int selectionStart, int selectionEnd) {
    const composer::TextEdit edit = composer::insertText(_text, selectionStart, selectionEnd, text);
    setText(edit.text);
    return edit.caret;
}

bool ComposerState::isSendShortcut(int key, int modifiers) {
    return composer::isSendShortcut(key, modifiers);
}

bool ComposerState::showsEmoji(qreal composerWidth) {
    return composer::showsEmoji(composerWidth);
}

}  // namespace nimbral
