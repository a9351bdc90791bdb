// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/files/FileNames.h"

namespace nimbral::files {

QString fileNameOfPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype backslash = path.lastIndexOf(QLatin1Char('\\'));
    return path.mid(qMax(slash, backslash) + 1);
}

bool hasForbiddenFileNameCharacter(const QString& name) {
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    for (const QChar character : name) {
        if (character.unicode() < 0x20 || forbidden.contains(character)) {
            return true;
        }
    }
    return false;
}

}  // namespace nimbral::files
