// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "WorkspaceTestSupport.h"
#include "app/composer/ComposerText.h"
#include "app/workspace/VaultWorkspace.h"

namespace nimbral::test {
namespace {

TEST(ComposerTextTest, InsertingTextAtTheCaretOrOverTheSelection) {
    struct Case {
        const char* name;
        QString text;
        int start;
        int end;
        QString inserted;
        QString result;
        int caret;
    };
    const Case cases[] = {
        {"at the caret", "abc", 1, 1, "🔑", "a🔑bc", 3},
        {"over a selection", "abcdef", 1, 4, "✅", "a✅ef", 2},
        {"over a backward selection", "abcdef", 4, 1, "✅", "a✅ef", 2},
        {"no caret appends", "abc", -1, -1, "📌", "abc📌", 5},
        {"a half-missing caret appends", "abc", 1, -1, "x", "abcx", 4},
        {"into an empty field", "", 0, 0, "😀", "😀", 2},
        {"a stale selection past the end", "ab", 5, 9, "x", "abx", 3},
    };
    for (const Case& c : cases) {
        const composer::TextEdit edit = composer::insertText(c.text, c.start, c.end, c.inserted);
        EXPECT_EQ(edit.text, c.result) << c.name;
        EXPECT_EQ(edit.caret, c.caret) << c.name;
    }
}

TEST(ComposerTextTest, AnInsertedLineStandsOnALineOfItsOwn) {
    struct Case {
        const char* name;
        QString text;
        int start;
        int end;
        QString inserted;
    };
    const Case cases[] = {
        {"into an empty field", "", 0, 0, "L"},
        {"at the start of a text", "abc", 0, 0, "L\n"},
        {"at the end of a text", "abc", 3, 3, "\nL"},
        {"in the middle of a line", "abcd", 2, 2, "\nL\n"},
        {"at the start of a later line", "ab\ncd", 3, 3, "L\n"},
        {"at the end of a line before another", "ab\ncd", 2, 2, "\nL"},
        {"on an empty line", "ab\n\ncd", 3, 3, "L"},
        {"over a selection inside a line", "abcdef", 1, 4, "\nL\n"},
        {"over a whole line", "ab\ncd\nef", 3, 5, "L"},
        {"appended, no caret yet", "abc", -1, -1, "\nL"},
        {"appended after a line break", "abc\n", -1, -1, "L"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(composer::ownLine(c.text, c.start, c.end, "L"), c.inserted) << c.name;
    }
}

TEST(ComposerTextTest, OnlyCtrlEnterWithoutShiftAltOrMetaSends) {
    struct Case {
        int key;
        int modifiers;
        bool sends;
    };
    const Case cases[] = {
        {Qt::Key_Return, Qt::ControlModifier, true},
        {Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, true},
        {Qt::Key_Return, Qt::NoModifier, false},
        {Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, false},
        {Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier, false},
        {Qt::Key_Return, Qt::ControlModifier | Qt::MetaModifier, false},
        {Qt::Key_Return, Qt::ShiftModifier, false},
        {Qt::Key_S, Qt::ControlModifier, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(composer::isSendShortcut(c.key, c.modifiers), c.sends)
            << c.key << " " << c.modifiers;
    }
}

TEST(ComposerTextTest, EmojiAndWidthRules) {
    const QStringList emoji = composer::emojiSet();
    ASSERT_EQ(emoji.size(), 16);
    EXPECT_EQ(emoji.first(), QString::fromUtf8("😀"));
    EXPECT_EQ(emoji[8], QString::fromUtf8("⭐"));
    EXPECT_EQ(emoji.last(), QString::fromUtf8("📎"));
    EXPECT_FALSE(composer::showsEmoji(599));
    EXPECT_TRUE(composer::showsEmoji(600));
    EXPECT_TRUE(VaultWorkspace::compactSpaceSwitch(519.5));
    EXPECT_FALSE(VaultWorkspace::compactSpaceSwitch(520));
}

}  // namespace
}  // namespace nimbral::test
