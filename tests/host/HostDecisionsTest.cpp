// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "host/HostDecisions.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbral::host {
namespace {

struct ArgumentCase {
    const char* name;
    std::u16string input;
    std::string expected;
};

TEST(ConvertArgument, ConvertsCleanTextAndEmptiesBrokenText) {
    const ArgumentCase cases[] = {
        {"ascii", u"--flag=1", "--flag=1"},
        {"cyrillic", u"Мастер", "Мастер"},
        {"pair outside the basic plane", u"a\U0001F510b", "a\U0001F510b"},
        {"lone high surrogate at the end", std::u16string(u"abc") + char16_t(0xD83D), ""},
        {"lone low surrogate", std::u16string(u"a") + char16_t(0xDD10) + u"b", ""},
        {"high surrogate before a letter", std::u16string(1, char16_t(0xD83D)) + u"x", ""},
        {"empty", u"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convertArgument(c.input), c.expected) << c.name;
    }
}

TEST(ConvertArgument, ReadsAtMost32767Units) {
    const std::u16string longArgument(maxArgumentUnits + 10, u'x');
    EXPECT_EQ(convertArgument(longArgument), std::string(maxArgumentUnits, 'x'));

    // The cut falls between the halves of a pair: what was read ends in an unpaired surrogate.
    std::u16string cutPair(maxArgumentUnits - 1, u'x');
    cutPair += u"\U0001F510";
    ASSERT_EQ(cutPair.size(), maxArgumentUnits + 1);
    EXPECT_EQ(convertArgument(cutPair), "");
}

TEST(ConvertArguments, DropsTheProgramNameAndKeepsPositions) {
    const std::vector<std::u16string> args = {u"quillbox.exe", u"one", std::u16string(1, 0xDC00),
                                              u"три"};
    EXPECT_EQ(convertArguments(args), (std::vector<std::string>{"one", "", "три"}));
    EXPECT_TRUE(convertArguments({u"quillbox.exe"}).empty());
}

TEST(DarkTitleBar, FollowsAppsUseLightTheme) {
    EXPECT_EQ(darkTitleBar(0u), true);
    EXPECT_EQ(darkTitleBar(1u), false);
    EXPECT_EQ(darkTitleBar(2u), false);
    EXPECT_EQ(darkTitleBar(std::nullopt), std::nullopt);
}

TEST(ScaleForDpi, ScalesOriginAndSizeAndTruncates) {
    EXPECT_EQ(scaleForDpi(initialWindowRect, 96), (WindowRect{10, 10, 1280, 720}));
    EXPECT_EQ(scaleForDpi(initialWindowRect, 144), (WindowRect{15, 15, 1920, 1080}));
    EXPECT_EQ(scaleForDpi(initialWindowRect, 192), (WindowRect{20, 20, 2560, 1440}));
    // 125 %: 12.5 -> 12 and 900.
    EXPECT_EQ(scaleForDpi(initialWindowRect, 120), (WindowRect{12, 12, 1600, 900}));
    // 175 %: 17.5 -> 17.
    EXPECT_EQ(scaleForDpi(initialWindowRect, 168), (WindowRect{17, 17, 2240, 1260}));
}

}  // namespace
}  // namespace nimbral::host
