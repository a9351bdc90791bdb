// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/secrets/PasswordGenerator.h"

#include "core/crypto/SodiumLibrary.h"
#include "core/secrets/EffLargeWordList.h"

#include <QSet>

#include <algorithm>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>

namespace nimbral {
namespace {

PasswordGenerator sodiumGenerator() {
    return PasswordGenerator::withSodium(SodiumLibrary::load());
}

PasswordOptions classes(bool lower, bool upper, bool digits, bool symbols, bool withoutSimilar,
                        int length = 20) {
    return {.length = length,
            .lower = lower,
            .upper = upper,
            .digits = digits,
            .symbols = symbols,
            .withoutSimilar = withoutSimilar};
}

QString codeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const PasswordOptionsException& e) {
        return e.code();
    }
    return QStringLiteral("no failure");
}

const QString kLower = "abcdefghijklmnopqrstuvwxyz";
const QString kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const QString kDigits = "0123456789";
const QString kSymbols = "!#$%&()*+,-./:;<=>?@[]^_{}~";

TEST(PasswordGeneratorTest, EachOptionSetHasItsAlphabet) {
    struct Case {
        const char* name;
        PasswordOptions options;
        QStringList classes;
    };
    const Case cases[] = {
        {"lower", classes(true, false, false, false, false), {kLower}},
        {"upper", classes(false, true, false, false, false), {kUpper}},
        {"digits", classes(false, false, true, false, false), {kDigits}},
        {"symbols", classes(false, false, false, true, false), {kSymbols}},
        {"all", classes(true, true, true, true, false), {kLower, kUpper, kDigits, kSymbols}},
        {"lower without similar",
         classes(true, false, false, false, true),
         {"abcdefghijkmnopqrstuvwxyz"}},
        {"upper without similar",
         classes(false, true, false, false, true),
         {"ABCDEFGHJKLMNPQRSTUVWXYZ"}},
        {"digits without similar", classes(false, false, true, false, true), {"23456789"}},
        {"symbols without similar", classes(false, false, false, true, true), {kSymbols}},
        {"upper and symbols", classes(false, true, false, true, false), {kUpper, kSymbols}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PasswordGenerator::characterClasses(c.options), c.classes) << c.name;
        EXPECT_EQ(PasswordGenerator::alphabet(c.options), c.classes.join(QString())) << c.name;
    }
    EXPECT_EQ(PasswordGenerator::alphabet(classes(true, true, true, true, false)).size(), 89);
    EXPECT_EQ(PasswordGenerator::alphabet(classes(true, true, true, true, true)).size(), 84);
}

TEST(PasswordGeneratorTest, ThePasswordHasTheLengthAskedForAndOptionsOutsideAreRefused) {
    const PasswordGenerator generator = sodiumGenerator();
    for (const int length : {8, 20, 64}) {
        const PasswordOptions options = classes(true, true, true, true, false, length);
        const QString password = generator.password(options);
        EXPECT_EQ(password.size(), length);
        const QString alphabet = PasswordGenerator::alphabet(options);
        for (const QChar c : password) {
            EXPECT_TRUE(alphabet.contains(c)) << password.toStdString();
        }
    }

    struct Refusal {
        PasswordOptions options;
        const char* code;
    };
    const Refusal refusals[] = {
        {classes(true, true, true, true, false, 7), secretscode::kLengthOutOfRange},
        {classes(true, true, true, true, false, 65), secretscode::kLengthOutOfRange},
        {classes(true, true, true, true, false, 0), secretscode::kLengthOutOfRange},
        {classes(true, true, true, true, false, -20), secretscode::kLengthOutOfRange},
        {classes(false, false, false, false, false), secretscode::kNoCharacterClass},
        {classes(false, false, false, false, true), secretscode::kNoCharacterClass},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(codeOf([&] { generator.password(r.options); }), r.code) << r.options.length;
        EXPECT_EQ(codeOf([&] { PasswordGenerator::entropyBits(r.options); }), r.code)
            << r.options.length;
    }
}

TEST(PasswordGeneratorTest, EveryClassAskedForAppearsAndSimilarCharactersStayOut) {
    const PasswordGenerator generator = sodiumGenerator();
    // The shortest passwords miss a class most often: more than half of all draws of 8.
    const PasswordOptions optionSets[] = {
        classes(true, true, true, true, false, 8),  classes(true, true, true, true, true, 8),
        classes(false, true, true, false, true, 8), classes(true, false, false, true, false, 8),
        classes(true, true, true, true, true, 20),
    };
    for (const PasswordOptions& options : optionSets) {
        const QStringList sets = PasswordGenerator::characterClasses(options);
        for (int draw = 0; draw < 2000; ++draw) {
            const QString password = generator.password(options);
            for (const QString& set : sets) {
                ASSERT_TRUE(std::any_of(password.cbegin(), password.cend(),
                                        [&set](QChar c) { return set.contains(c); }))
                    << password.toStdString() << " misses " << set.toStdString();
            }
            if (options.withoutSimilar) {
                for (const QChar similar : QString("0O1lI")) {
                    ASSERT_FALSE(password.contains(similar)) << password.toStdString();
                }
            }
        }
    }
}

// A source that gives the numbers it was given, in order, and keeps every bound it was asked for.
struct ScriptedRandom {
    std::deque<std::uint32_t> numbers;
    QList<std::uint32_t> bounds;

    PasswordGenerator generator() {
        return PasswordGenerator([this](std::uint32_t bound) {
            bounds.append(bound);
            const std::uint32_t n = numbers.front();
            numbers.pop_front();
            return n;
        });
    }
};

TEST(PasswordGeneratorTest, ADrawMissingAClassIsDrawnAgainWhole) {
    // Lower and digits over "abc…z0…9" (36): the first draw is all "a", the second has a digit.
    ScriptedRandom random;
    random.numbers = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 27};
    const QString password =
        random.generator().password(classes(true, false, true, false, false, 8));
    EXPECT_EQ(password, "bcdefgh1");
    EXPECT_TRUE(random.numbers.empty());
    EXPECT_EQ(random.bounds, QList<std::uint32_t>(16, 36));
}

TEST(PasswordGeneratorTest, APassphraseHasItsWordsFromTheListJoinedByTheSeparator) {
    const QSet<QString> list = [] {
        QSet<QString> words;
        for (const char* word : kEffLargeWordList) {
            words.insert(QString::fromLatin1(word));
        }
        return words;
    }();
    ASSERT_EQ(list.size(), 7776);
    EXPECT_EQ(QString::fromLatin1(kEffLargeWordList[0]), "abacus");
    EXPECT_EQ(QString::fromLatin1(kEffLargeWordList[7775]), "zoom");

    const PasswordGenerator generator = sodiumGenerator();
    struct Case {
        int words;
        QString separator;
    };
    const Case cases[] = {{4, "-"}, {6, " "}, {6, "."}, {10, "_"}, {5, " + "}};
    for (const Case& c : cases) {
        for (int draw = 0; draw < 200; ++draw) {
            const QString passphrase =
                generator.passphrase({.words = c.words, .separator = c.separator});
            // Some words of the list hold a hyphen themselves ("t-shirt"), so they are matched
            // against the list rather than split blindly.
            const QStringList parts = passphrase.split(c.separator);
            if (c.separator != "-") {
                ASSERT_EQ(parts.size(), c.words) << passphrase.toStdString();
                for (const QString& word : parts) {
                    ASSERT_TRUE(list.contains(word)) << word.toStdString();
                }
            } else {
                ASSERT_GE(parts.size(), c.words) << passphrase.toStdString();
            }
        }
    }

    // A scripted source shows the words picked by index, the bound is the list's size.
    ScriptedRandom random;
    random.numbers = {0, 7775, 1, 2};
    EXPECT_EQ(random.generator().passphrase({.words = 4, .separator = "~"}),
              "abacus~zoom~abdomen~abdominal");
    EXPECT_EQ(random.bounds, QList<std::uint32_t>(4, 7776));

    struct Refusal {
        PassphraseOptions options;
        const char* code;
    };
    const Refusal refusals[] = {
        {{.words = 3, .separator = "-"}, secretscode::kWordCountOutOfRange},
        {{.words = 11, .separator = "-"}, secretscode::kWordCountOutOfRange},
        {{.words = 6, .separator = "\n"}, secretscode::kSeparatorWithLineBreak},
        {{.words = 6, .separator = "-\r"}, secretscode::kSeparatorWithLineBreak},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(codeOf([&] { generator.passphrase(r.options); }), r.code) << r.options.words;
    }
    EXPECT_EQ(codeOf([&] { PasswordGenerator::entropyBits(PassphraseOptions{.words = 11}); }),
              secretscode::kWordCountOutOfRange);
}

TEST(PasswordGeneratorTest, EntropyCountsThePasswordsThatHoldEveryClass) {
    struct Case {
        const char* name;
        double bits;
        double expected;
    };
    const Case cases[] = {
        // One class: length × log2(alphabet).
        {"20 lower", PasswordGenerator::entropyBits(classes(true, false, false, false, false)),
         20 * std::log2(26.0)},
        {"8 digits without similar",
         PasswordGenerator::entropyBits(classes(false, false, true, false, true, 8)), 24.0},
        // Two classes: 52^8 strings less the 26^8 of each class alone.
        {"8 lower and upper",
         PasswordGenerator::entropyBits(classes(true, true, false, false, false, 8)),
         std::log2(53459728531456.0 - 2 * 208827064576.0)},
        // 33^8 less the 25^8 without a digit and the 8^8 without a letter.
        {"8 lower and digits without similar",
         PasswordGenerator::entropyBits(classes(true, false, true, false, true, 8)),
         std::log2(1406408618241.0 - 152587890625.0 - 16777216.0)},
        {"6 words", PasswordGenerator::entropyBits(PassphraseOptions{}), 6 * std::log2(7776.0)},
        {"4 words", PasswordGenerator::entropyBits(PassphraseOptions{.words = 4}), 51.6993},
        {"10 words", PasswordGenerator::entropyBits(PassphraseOptions{.words = 10}), 129.2481},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.bits, c.expected, 1e-4) << c.name;
    }

    // Four classes: just under length × log2(89), by about 1.06 bits at 8 and 0.14 at 20.
    const double all8 = PasswordGenerator::entropyBits(classes(true, true, true, true, false, 8));
    EXPECT_GT(8 * std::log2(89.0) - all8, 1.0);
    EXPECT_LT(8 * std::log2(89.0) - all8, 1.1);
    const double all20 = PasswordGenerator::entropyBits(PasswordOptions{});
    EXPECT_GT(20 * std::log2(89.0) - all20, 0.1);
    EXPECT_LT(20 * std::log2(89.0) - all20, 0.2);
    const double all64 = PasswordGenerator::entropyBits(classes(true, true, true, true, false, 64));
    EXPECT_NEAR(all64, 64 * std::log2(89.0), 0.01);
}

}  // namespace
}  // namespace nimbral
