// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/composer/ComposerText.h"

#include <Qt>

#include <algorithm>

namespace nimbral::composer {

QStringList emojiSet() {
    static const char32_t codePoints[] = {
        0x1F600, 0x1F601, 0x1F602, 0x1F60A, 0x1F60D, 0x1F44D, 0x1F64F, 0x1F525,
        0x2B50,  0x2705,  0x2757,  0x1F4B3, 0x1F511, 0x1F512, 0x1F4CC, 0x1F4CE,
    };
    QStringList set;
    for (const char32_t codePoint : codePoints) {
        set.append(QString::fromUcs4(&codePoint, 1));
    }
    return set;
}

TextEdit insertText(const QString& text, int selectionStart, int selectionEnd,
                    const QString& inserted) {
    const int size = static_cast<int>(text.size());
    int start = selectionStart;
    int end = selectionEnd;
    if (start < 0 || end < 0) {
        start = size;
        end = size;
    }
    // A selection may come backwards, or stale after the text shrank.
    if (start > end) {
        std::swap(start, end);
    }
    start = std::min(start, size);
    end = std::min(end, size);
    QString result = text;
    result.replace(start, end - start, inserted);
    return TextEdit{result, start + static_cast<int>(inserted.size())};
}

QString ownLine(const QString& text, int selectionStart, int selectionEnd, const QString& line) {
    // Where insertText puts it: the part before and the part after the replaced selection.
    const QChar marker(QChar::ReplacementCharacter);
    const TextEdit placed = insertText(text, selectionStart, selectionEnd, QString(marker));
    const int at = placed.caret - 1;
    const bool breakBefore = at > 0 && placed.text[at - 1] != QLatin1Char('\n');
    const bool breakAfter = at + 1 < placed.text.size() && placed.text[at + 1] != QLatin1Char('\n');
    QString result = line;
    if (breakBefore) {
        result.prepend(QLatin1Char('\n'));
    }
    if (breakAfter) {
        result.append(QLatin1Char('\n'));
    }
    return result;
}

bool isSendShortcut(int key, int modifiers) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter) {
        return false;
    }
    const int blocking = Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;
    return (modifiers & Qt::ControlModifier) != 0 && (modifiers & blocking) == 0;
}

}  // namespace nimbral::composer
