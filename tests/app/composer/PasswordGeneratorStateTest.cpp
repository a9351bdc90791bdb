// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/composer/PasswordGeneratorState.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace nimbral::test {
namespace {

// Always the first character (or word) of the list: the values follow from the options alone.
std::uint32_t first(std::uint32_t) {
    return 0;
}

// A fixed sequence spread over the bound (a linear congruential one): the same values on every
// run, and every class turns up in a few draws.
PasswordGenerator::UniformRandom fixedSequence() {
    return [x = std::uint32_t(1)](std::uint32_t bound) mutable {
        x = x * 1103515245u + 12345u;
        return (x >> 16) % bound;
    };
}

TEST(PasswordGeneratorStateTest, EachOptionDrawsANewValueWithItsEntropy) {
    PasswordGeneratorState state(fixedSequence(), nullptr);
    QSignalSpy values(&state, &PasswordGeneratorState::valueChanged);
    state.regenerate();
    EXPECT_EQ(state.value().size(), 20);
    EXPECT_EQ(state.entropyText(), QString::fromUtf16(u"≈ 129 бит"));

    struct Case {
        const char* name;
        std::function<void()> change;
        int length;
        const char16_t* entropy;
    };
    const Case cases[] = {
        {"length 8", [&] { state.setLength(8); }, 8, u"≈ 50 бит"},
        {"length below 8 stays 8", [&] { state.setLength(3); }, 8, u"≈ 50 бит"},
        {"length 64", [&] { state.setLength(64); }, 64, u"≈ 414 бит"},
        {"length above 64 stays 64", [&] { state.setLength(65); }, 64, u"≈ 414 бит"},
        {"digits only, the last class stays on",
         [&] {
             state.setLower(false);
             state.setUpper(false);
             state.setSymbols(false);
             state.setDigits(false);
         },
         64, u"≈ 212 бит"},
        {"without similar", [&] { state.setWithoutSimilar(true); }, 64, u"≈ 192 бит"},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(state.value().size(), c.length) << c.name;
        EXPECT_EQ(state.entropyText(), QString::fromUtf16(c.entropy)) << c.name;
    }
    EXPECT_TRUE(state.digits());
    EXPECT_EQ(state.classCount(), 1);
    for (const QChar c : state.value()) {
        EXPECT_TRUE(QString("23456789").contains(c)) << state.value().toStdString();
    }

    // An option set to what it is draws nothing; "Ещё раз" always draws.
    const qsizetype drawn = values.size();
    state.setLength(64);
    state.setDigits(false);
    state.setWithoutSimilar(true);
    EXPECT_EQ(values.size(), drawn);
    state.regenerate();
    EXPECT_EQ(values.size(), drawn + 1);
}

// The value drawn is estimated as the create screen estimates a master password, and each new
// draw anew: a long random password is strong; a phrase has its own estimate.
TEST(PasswordGeneratorStateTest, TheValueDrawnCarriesItsEstimatedStrength) {
    PasswordGeneratorState state(fixedSequence(), nullptr);
    state.regenerate();
    EXPECT_EQ(state.strengthScore(), PasswordStrength::maximumScore);
    EXPECT_EQ(state.strengthVerdict(),
              PasswordStrength::verdictFor(PasswordStrength::maximumScore));

    PasswordGeneratorState repeated(first, nullptr);
    repeated.setPassphrase(true);
    repeated.setWords(4);
    EXPECT_EQ(repeated.strengthScore(), PasswordStrength::estimate(repeated.value()).score);
    EXPECT_EQ(repeated.strengthVerdict(), PasswordStrength::verdictFor(repeated.strengthScore()));
}

TEST(PasswordGeneratorStateTest, APhraseHasItsWordCountAndSeparator) {
    PasswordGeneratorState state(first, nullptr);
    struct Case {
        const char* name;
        std::function<void()> change;
        QString value;
        const char16_t* entropy;
    };
    const Case cases[] = {
        {"six words by default", [&] { state.setPassphrase(true); },
         QStringList(6, "abacus").join("-"), u"≈ 77 бит"},
        {"four words, a space",
         [&] {
             state.setWords(4);
             state.setSeparator(" ");
         },
         QStringList(4, "abacus").join(" "), u"≈ 51 бит"},
        {"words outside 4–10 stay inside, a line break is dropped",
         [&] {
             state.setWords(12);
             state.setSeparator("\n.");
         },
         QStringList(10, "abacus").join("."), u"≈ 129 бит"},
        {"three words stay four", [&] { state.setWords(3); }, QStringList(4, "abacus").join("."),
         u"≈ 51 бит"},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(state.value(), c.value) << c.name;
        EXPECT_EQ(state.entropyText(), QString::fromUtf16(c.entropy)) << c.name;
    }
}

TEST(PasswordGeneratorStateTest, TheInsertionIsThePasswordLineOnALineOfItsOwn) {
    PasswordGeneratorState state(first, nullptr);
    state.setPassphrase(true);
    state.setWords(4);
    EXPECT_EQ(state.insertion("Почта\nлогин: ivan", 17, 17),
              QString::fromUtf16(u"\nпароль: abacus-abacus-abacus-abacus"));
    EXPECT_EQ(state.insertion("", -1, -1),
              QString::fromUtf16(u"пароль: abacus-abacus-abacus-abacus"));
}

}  // namespace
}  // namespace nimbral::test
