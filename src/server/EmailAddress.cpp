// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/EmailAddress.h"

#include "server/ApiError.h"

#include <QChar>
#include <QStringList>

#include <set>

namespace nimbral::server {

namespace {

bool isRefusedCharacter(char32_t c) {
    if (c == 0xFFFD) {  // what undecodable bytes became
        return true;
    }
    switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            return false;
    }
}

bool hasRefusedCharacter(const QString& text) {
    for (const char32_t c : text.toUcs4()) {
        if (isRefusedCharacter(c)) {
            return true;
        }
    }
    return false;
}

// Whether the part's letters come from one script. Digits, punctuation and combining marks
// (Common, Inherited) go with any script; Han is written together with the kana, with Bopomofo
// or with Hangul.
bool isOneScript(const QString& part) {
    std::set<QChar::Script> scripts;
    for (const char32_t c : part.toUcs4()) {
        const QChar::Script script = QChar::script(c);
        if (script != QChar::Script_Common && script != QChar::Script_Inherited &&
            script != QChar::Script_Unknown) {
            scripts.insert(script);
        }
    }
    if (scripts.size() <= 1) {
        return true;
    }
    const auto within = [&scripts](std::initializer_list<QChar::Script> allowed) {
        const std::set<QChar::Script> set(allowed);
        for (const QChar::Script script : scripts) {
            if (set.count(script) == 0) {
                return false;
            }
        }
        return true;
    };
    return within({QChar::Script_Han, QChar::Script_Hiragana, QChar::Script_Katakana}) ||
           within({QChar::Script_Han, QChar::Script_Bopomofo}) ||
           within({QChar::Script_Han, QChar::Script_Hangul});
}

}  // namespace

std::optional<Email> normalizedEmail(const QString& raw) {
    const QString trimmed = raw.trimmed();
    // Refused as given too: a character that NFKC changed into an allowed one was still not
    // what the address shows.
    if (hasRefusedCharacter(trimmed)) {
        return std::nullopt;
    }
    QString text = trimmed.normalized(QString::NormalizationForm_KC);
    // The ideographic full stop separates a domain's labels as the dot does (NFKC has already
    // turned the fullwidth and halfwidth stops into these two).
    text.replace(QChar(0x3002), QLatin1Char('.'));
    if (hasRefusedCharacter(text)) {
        return std::nullopt;
    }
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    if (at <= 0 || at == text.size() - 1 || text.indexOf(QLatin1Char('@'), at + 1) >= 0) {
        return std::nullopt;
    }
    QStringList parts = text.mid(at + 1).split(QLatin1Char('.'));
    parts.prepend(text.left(at));
    for (const QString& part : parts) {
        if (!isOneScript(part)) {
            return std::nullopt;
        }
    }
    // Folding may leave text that NFKC would change again (and NFKC text that folds to more).
    const QString key = text.toCaseFolded().normalized(QString::NormalizationForm_KC);
    return Email{text.toStdString(), key.toStdString()};
}

Email parseEmail(const std::string& raw) {
    std::optional<Email> email = normalizedEmail(QString::fromStdString(raw));
    if (!email) {
        throw ApiError(400, "INVALID_EMAIL", "The e-mail address is not valid.");
    }
    return *std::move(email);
}

}  // namespace nimbral::server
