// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/secrets/PasswordStrength.h"

#include <gtest/gtest.h>

namespace nimbral {
namespace {

// Each row goes through estimate() once and is checked three ways: the score, its verdict text and
// belowFair(). The last expectation is computed from fairScore, so moving that threshold needs no
// edit here, while a change in how passwords are rated does.
TEST(PasswordStrengthTest, KnownPasswordsGetTheirScoreAndVerdict) {
    struct Case {
        const char16_t* password;
        int score;
        const char16_t* verdict;
    };
    const Case cases[] = {
        {u"", 0, u"очень слабый"},
        {u"1234", 0, u"очень слабый"},
        {u"password", 0, u"очень слабый"},
        {u"P@ssw0rd", 0, u"очень слабый"},
        {u"qwerty123", 0, u"очень слабый"},
        {u"Summer2024", 1, u"слабый"},
        {u"zaq12wsx", 1, u"слабый"},
        {u"S3cret-Pa55", 2, u"средний"},
        {u"ilovemycat99", 3, u"хороший"},
        {u"Tr0ub4dor&3", 4, u"сильный"},
        {u"correcthorsebatterystaple", 4, u"сильный"},
        {u"kT9#vQ2!mZ7@xL4$", 4, u"сильный"},
        // Cyrillic as an attacker tries it: spelt in Latin letters, or as the same keys typed.
        {u"пароль", 1, u"слабый"},
        {u"Пароль", 1, u"слабый"},
        {u"йцукен", 0, u"очень слабый"},
        {u"ЙЦУКЕН", 0, u"очень слабый"},
        {u"фывапролдж", 1, u"слабый"},
        {u"мастер-пароль", 3, u"хороший"},
        {u"Щука-Ёж-Юла-Сыч-9!", 4, u"сильный"},
    };
    for (const Case& c : cases) {
        // Without a length, fromUtf16 reads up to the terminating zero, so a password containing
        // U+0000 cannot be a row here; it has its own test below.
        const QString password = QString::fromUtf16(c.password);
        const PasswordStrength strength = PasswordStrength::estimate(password);
        EXPECT_EQ(strength.score, c.score) << password.toStdString();
        EXPECT_EQ(strength.verdict(), QString::fromUtf16(c.verdict)) << password.toStdString();
        EXPECT_EQ(strength.belowFair(), c.score < PasswordStrength::fairScore)
            << password.toStdString();
    }
}

TEST(PasswordStrengthTest, EmptyPasswordHasNoBits) {
    const PasswordStrength strength = PasswordStrength::estimate(QString());
    EXPECT_EQ(strength.score, 0);
    EXPECT_EQ(strength.entropyBits, 0.0);
}

TEST(PasswordStrengthTest, ScoresOutsideTheRangeReadAsTheNearestVerdict) {
    // The table above covers scores 0 to 4. A score past either end takes the verdict of that end:
    // -1 reads like 0, and 9 like 4.
    EXPECT_EQ(PasswordStrength::verdictFor(-1), QStringLiteral("очень слабый"));
    EXPECT_EQ(PasswordStrength::verdictFor(9), QStringLiteral("сильный"));
}

// Characters that differ from position to position, so that every one of them counts.
QString varied(int length) {
    static const QString alphabet = QStringLiteral("aZ3$kq9!pwXm");
    QString text;
    for (int i = 0; i < length; ++i) {
        // The index moves on by 7, or by 8 whenever i reaches a multiple of 3. Neither is a
        // multiple of 12, the alphabet's size, so neighbours always differ: the text starts
        // "a!3Xqa".
        text += alphabet.at((i * 7 + i / 3) % alphabet.size());
    }
    return text;
}

TEST(PasswordStrengthTest, OnlyTheFirstCharactersAreEstimated) {
    const int cap = PasswordStrength::maximumEstimatedLength;
    const QString prefix = varied(cap);
    const double capped = PasswordStrength::estimate(prefix).entropyBits;
    // Exact equality of doubles is intended: the same leading characters must give the same bits,
    // however long the tail is.
    EXPECT_EQ(PasswordStrength::estimate(prefix + varied(5000)).entropyBits, capped);
    // Below the cap every character still counts.
    EXPECT_LT(PasswordStrength::estimate(prefix.left(cap - 8)).entropyBits, capped);
}

TEST(PasswordStrengthTest, TheCapNeverSplitsACharacter) {
    const int cap = PasswordStrength::maximumEstimatedLength;
    // One unit short of the cap, so the emoji's two UTF-16 units fall at indexes cap - 1 and cap,
    // on either side of the limit.
    const QString before = varied(cap - 1);
    // The emoji's first half would be the last unit estimated; it goes out whole instead.
    const QString password = before + QStringLiteral("😀") + varied(10);
    EXPECT_EQ(PasswordStrength::estimate(password).entropyBits,
              PasswordStrength::estimate(before).entropyBits);
}

TEST(PasswordStrengthTest, ANulCharacterDoesNotEndThePassword) {
    const QString head = QStringLiteral("ab");
    const QString password = head + QChar(u'\0') + QStringLiteral("kT9#vQ2!mZ7@xL4$");
    // If the estimate stopped at the NUL, both sides would rate "ab" and the scores would be
    // equal.
    EXPECT_GT(PasswordStrength::estimate(password).score, PasswordStrength::estimate(head).score);
}

}  // namespace
}  // namespace nimbral
