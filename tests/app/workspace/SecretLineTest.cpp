// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/workspace/SecretLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace nimbral {

void PrintTo(const LabeledLine& line, std::ostream* out) {
    *out << '{' << line.label.toStdString() << " | " << line.value.toStdString() << '}';
}

namespace {

TEST(SecretLineTest, ALineSplitsAtItsFirstColonAndSpace) {
    struct Case {
        QString line;
        std::optional<LabeledLine> parts;
    };
    const Case cases[] = {
        {"логин: ivan", LabeledLine{"логин", "ivan"}},
        {"пароль: S3cret-Pa55", LabeledLine{"пароль", "S3cret-Pa55"}},
        // The value keeps every later ": ".
        {"ключ: a: b: c", LabeledLine{"ключ", "a: b: c"}},
        {"Встреча: 10: 30", LabeledLine{"Встреча", "10: 30"}},
        // Both parts are trimmed, also of the wider Unicode spaces.
        {"  Пароль  :   x y  ", LabeledLine{"Пароль", "x y"}},
        {"pin\u00A0: \u3000 1234\uFEFF", LabeledLine{"pin", "1234"}},
        // A value may hold a colon without a space, a URL too.
        {"сайт: https://example.org:8443/a", LabeledLine{"сайт", "https://example.org:8443/a"}},
        // The first ": " decides, even after another colon.
        {"a:b: c", LabeledLine{"a:b", "c"}},
        // No ": " at all.
        {"Почта", std::nullopt},
        {"пароль:123", std::nullopt},
        {"https://example.org:8443", std::nullopt},
        {"пароль :123", std::nullopt},
        {"пароль\t:\t123", std::nullopt},
        // An empty part on either side.
        {": 123", std::nullopt},
        {"   : 123", std::nullopt},
        {"пароль: ", std::nullopt},
        {"пароль:    ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitLabeledLine(c.line), c.parts) << c.line.toStdString();
    }
}

TEST(SecretLineTest, SecretLabelsInAnyLetterCaseAndSpacing) {
    struct Case {
        QString label;
        bool secret;
    };
    const Case cases[] = {
        // Every word of the list.
        {"пароль", true},
        {"password", true},
        {"pass", true},
        {"pin", true},
        {"пин", true},
        {"pin-код", true},
        {"код", true},
        {"cvv", true},
        {"cvc", true},
        {"token", true},
        {"токен", true},
        {"secret", true},
        {"секрет", true},
        {"ключ", true},
        {"key", true},
        // Letter case, Cyrillic included, and surrounding spaces.
        {"Пароль", true},
        {"ПАРОЛЬ", true},
        {"PassWord", true},
        {"PIN-КОД", true},
        {"Pin-Код", true},
        {"  ключ\t", true},
        {"\u00A0CVV\uFEFF", true},
        // Labels that only contain, begin with or resemble a secret word.
        {"логин", false},
        {"Значение", false},
        {"пароль от почты", false},
        {"passport", false},
        {"keys", false},
        {"pin код", false},
        {"pin - код", false},
        {"pinкод", false},
        {"пароли", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isSecretLabel(c.label), c.secret) << c.label.toStdString();
    }
    // The one list, in lower case: each of its words is a secret label itself.
    for (const QString& label : secretLabels()) {
        EXPECT_EQ(label, label.toLower());
        EXPECT_TRUE(isSecretLabel(label.toUpper())) << label.toStdString();
    }
}

TEST(SecretLineTest, TheMaskIsEightDotsWhateverTheValue) {
    for (const QString& value : {QString("1"), QString("S3cret-Pa55"), QString(64, u'x')}) {
        EXPECT_EQ(maskedLine(LabeledLine{"пароль", value}), "пароль: ••••••••")
            << value.toStdString();
    }
    EXPECT_EQ(QString::fromUtf16(secretMask).size(), 8);
}

}  // namespace
}  // namespace nimbral
