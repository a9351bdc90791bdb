// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/secrets/PasswordStrength.h"

#include <zxcvbn.h>

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace nimbral {

namespace {

// zxcvbn's scores are bounds on the number of guesses (10^3, 10^6, 10^8, 10^10); this port
// reports the estimate as bits, log2 of the guesses.
constexpr std::array<double, PasswordStrength::maximumScore> scoreBoundsInBits{
    9.965784284662087,   // log2(1e3)
    19.931568569324174,  // log2(1e6)
    26.575424759098897,  // log2(1e8)
    33.219280948873624,  // log2(1e10)
};

constexpr std::array<const char16_t*, PasswordStrength::maximumScore + 1> verdicts{
    u"очень слабый", u"слабый", u"средний", u"хороший", u"сильный",
};

QString estimatedPrefix(const QString& password) {
    qsizetype length =
        std::min<qsizetype>(password.size(), PasswordStrength::maximumEstimatedLength);
    // Never cut a character in half.
    if (length > 0 && length < password.size() && password.at(length - 1).isHighSurrogate()) {
        --length;
    }
    return password.left(length);
}

// zxcvbn knows English words and Latin keyboards only, and counts a Cyrillic letter as two
// random bytes: "пароль" would read as strong. It is estimated as an attacker would try it too:
// spelt in Latin letters ("parol") and as typed on the same keys of a Latin layout ("йцукен"
// is "qwerty").
constexpr char16_t cyrillicLetters[] = u"абвгдеёжзийклмнопрстуфхцчшщъыьэюя";
constexpr const char* spelt[] = {"a", "b", "v",  "g",  "d",   "e", "e", "zh", "z", "i",  "j",
                                 "k", "l", "m",  "n",  "o",   "p", "r", "s",  "t", "u",  "f",
                                 "h", "c", "ch", "sh", "sch", "",  "y", "",   "e", "ju", "ja"};
constexpr const char* keys = "f,dult`;pbqrkvyjghcnea[wxio]sm'.z";

enum class Mapping { spelt, keys };

QString withLatinLetters(const QString& password, Mapping mapping) {
    const std::u16string_view letters(cyrillicLetters);
    QString latin;
    latin.reserve(password.size());
    for (const QChar c : password) {
        const QChar lower = c.toLower();
        const std::size_t index = letters.find(lower.unicode());
        if (index == std::u16string_view::npos) {
            latin += c;
            continue;
        }
        QString letter = mapping == Mapping::spelt ? QString::fromLatin1(spelt[index])
                                                   : QString(QChar::fromLatin1(keys[index]));
        if (lower != c && !letter.isEmpty()) {
            letter[0] = letter[0].toUpper();
        }
        latin += letter;
    }
    return latin;
}

double estimatedBits(const QString& password) {
    QByteArray utf8 = password.toUtf8();
    // A NUL would end the C string early; the characters after it still count as typed.
    utf8.replace('\0', '\x01');
    const double bits = ZxcvbnMatch(utf8.constData(), nullptr, nullptr);
    return std::isfinite(bits) ? std::max(bits, 0.0) : 0.0;
}

}  // namespace

QString PasswordStrength::verdict() const {
    return verdictFor(score);
}

QString PasswordStrength::verdictFor(int score) {
    return QString::fromUtf16(verdicts.at(std::clamp(score, 0, maximumScore)));
}

PasswordStrength PasswordStrength::estimate(const QString& password) {
    if (password.isEmpty()) {
        return {};
    }
    const QString prefix = estimatedPrefix(password);
    double bits = estimatedBits(prefix);
    for (const Mapping mapping : {Mapping::spelt, Mapping::keys}) {
        const QString latin = withLatinLetters(prefix, mapping);
        if (latin != prefix) {
            bits = std::min(bits, estimatedBits(latin));
        }
    }
    PasswordStrength strength;
    strength.entropyBits = bits;
    strength.score = static_cast<int>(
        std::upper_bound(scoreBoundsInBits.begin(), scoreBoundsInBits.end(), strength.entropyBits) -
        scoreBoundsInBits.begin());
    return strength;
}

}  // namespace nimbral
