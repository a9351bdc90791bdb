// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "WorkspaceTestSupport.h"
#include "WorkspaceWindowTest.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

// Drives the password generator's panel through the real window, opened from the composer or from
// the message editor. The tests pick a mode, read the value on show, insert it and compare the
// resulting text with this label plus that value. The value is read before inserting, because
// inserting closes the panel. A parameterized test at the end checks that the panel's controls can
// be read in three of its states.
const QString kPasswordLine = QString::fromUtf16(u"пароль: ");

TEST_F(WorkspaceWindowTest, TheGeneratorPutsAPasswordLineAtTheComposersCaret) {
    show(vaultWith({}));
    enter(item("composerField"), "Почта");
    EXPECT_EQ(item("passwordGeneratorButton").property("toolTip").toString(),
              QString::fromUtf16(u"Сгенерировать пароль"));
    tap("passwordGeneratorButton");
    ASSERT_TRUE(waitForPopup(window(), "passwordGeneratorPanel", true));

    // Twenty characters of all four classes by default.
    const QString first = text(item("generatedValue"));
    EXPECT_EQ(first.size(), 20);
    EXPECT_EQ(text(item("generatedEntropy")), QString::fromUtf16(u"≈ 129 бит"));
    tap("generatorRegenerate");
    const QString second = text(item("generatedValue"));
    EXPECT_EQ(second.size(), 20);
    // Two equal values would fail here, but at about 129 bits a chance repeat is negligible.
    EXPECT_NE(second, first);

    tap("generatorPassphraseMode");
    const QString phrase = text(item("generatedValue"));
    // Five hyphens split the phrase into six parts; more hyphens pass too.
    EXPECT_EQ(phrase.count('-') >= 5, true) << phrase.toStdString();
    EXPECT_EQ(text(item("generatedEntropy")), QString::fromUtf16(u"≈ 77 бит"));
    saveScreenshot(window(), "password-generator-phrase");
    tap("generatorPasswordMode");
    tap("generatorSymbols");
    const QString withoutSymbols = text(item("generatedValue"));
    // Twenty characters at 119 bits is about 5.95 bits each, which matches 62 letters and digits:
    // 20 × log2(62) ≈ 119.1.
    EXPECT_EQ(text(item("generatedEntropy")), QString::fromUtf16(u"≈ 119 бит"));
    saveScreenshot(window(), "password-generator");

    tap("generatorInsert");
    ASSERT_TRUE(waitForPopup(window(), "passwordGeneratorPanel", false));
    // The composer already holds text, so the password starts on a new line. The composer object
    // and the field on screen are checked separately, as both must have the insertion.
    EXPECT_EQ(ws().composer()->text(), "Почта\n" + kPasswordLine + withoutSymbols);
    EXPECT_EQ(text(item("composerField")), "Почта\n" + kPasswordLine + withoutSymbols);
    // The caret is back in the field, after the line.
    EXPECT_TRUE(item("composerField").hasActiveFocus());
    // Typed without a tap first, so the "!" lands after the value only if focus and caret are both
    // right.
    typeKeys("!");
    EXPECT_EQ(ws().composer()->text(), "Почта\n" + kPasswordLine + withoutSymbols + "!");
    saveScreenshot(window(), "password-generator-inserted");
}

TEST_F(WorkspaceWindowTest, EnterInTheGeneratorInsertsAndEscapeClosesWithoutInserting) {
    show(vaultWith({}));
    tap("passwordGeneratorButton");
    ASSERT_TRUE(waitForPopup(window(), "passwordGeneratorPanel", true));
    QTest::keyClick(&window(), Qt::Key_Escape);
    ASSERT_TRUE(waitForPopup(window(), "passwordGeneratorPanel", false));
    EXPECT_EQ(ws().composer()->text(), "");

    tap("passwordGeneratorButton");
    ASSERT_TRUE(waitForPopup(window(), "passwordGeneratorPanel", true));
    // Tab from the first control on to "Вставить", then Enter.
    QQuickItem& insert = item("generatorInsert");
    // Stops as soon as the button has focus. The bound of 20 presses keeps a broken tab order from
    // looping forever; the assertion after it then fails.
    for (int i = 0; i < 20 && !insert.hasActiveFocus(); ++i) {
        QTest::keyClick(&window(), Qt::Key_Tab);
    }
    ASSERT_TRUE(insert.hasActiveFocus());
    const QString value = text(item("generatedValue"));
    QTest::keyClick(&window(), Qt::Key_Return);
    ASSERT_TRUE(waitForPopup(window(), "passwordGeneratorPanel", false));
    // The composer was empty, so no line break comes before the label, unlike an insertion after
    // existing text.
    EXPECT_EQ(ws().composer()->text(), kPasswordLine + value);
}

TEST_F(WorkspaceWindowTest, TheEditorsGeneratorPutsTheLineAtItsCaret) {
    // The editor's text is the entry's two fields joined by a line break, with the title not added
    // on top: "Почта" appears once although it is both title and first field.
    show(vaultWith({messageEntry("e1", "main", "Почта",
                                 Timestamp::parse(std::string_view("2025-03-05T10:00:00")),
                                 {"Почта", "логин: ivan"})}));
    tap(*inViewOrder(visibleItems("editMessageButton")).first());
    ASSERT_TRUE(waitForPopup(window(), "messageEditorDialog", true));
    QQuickItem& editor = item("messageEditorField");
    const QString original = text(editor);
    ASSERT_EQ(original, "Почта\nлогин: ivan");

    tap("editorPasswordGeneratorButton");
    ASSERT_TRUE(waitForPopup(window(), "editorPasswordGeneratorPanel", true));
    tap("generatorPassphraseMode");
    const QString phrase = text(item("generatedValue"));
    saveScreenshot(window(), "password-generator-editor");
    tap("generatorInsert");
    ASSERT_TRUE(waitForPopup(window(), "editorPasswordGeneratorPanel", false));
    // The caret was not moved after the editor opened, so this also expects it to start at the end
    // of the text.
    EXPECT_EQ(text(editor), original + "\n" + kPasswordLine + phrase);
    EXPECT_TRUE(editor.hasActiveFocus());
}

// One state of the panel to check. The name goes into both the test's name and the screenshot's,
// so it must be unique and made of characters GoogleTest accepts in test names.
struct GeneratorScreen {
    const char* name;
    bool passphrase;
    bool editor;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct.
void PrintTo(const GeneratorScreen& c, std::ostream* out) {
    *out << c.name;
}

QString panel(const GeneratorScreen& c) {
    return c.editor ? "editorPasswordGeneratorPanel" : "passwordGeneratorPanel";
}

class PasswordGeneratorReadingTest : public WorkspaceWindowTest,
                                     public ::testing::WithParamInterface<GeneratorScreen> {};

TEST_P(PasswordGeneratorReadingTest, EveryControlOfThePanelIsNamedPressableAndInTabOrder) {
    const GeneratorScreen c = GetParam();
    // Rebuilds the whole screen from a torn-down fixture, so each call starts from the same state.
    // A failed ASSERT in here leaves only the lambda, not the test.
    const auto show = [&] {
        TearDown();
        // The qualifier is needed: a plain show would name the lambda itself, which cannot be used
        // in its own initializer.
        WorkspaceWindowTest::show(vaultWith(
            {messageEntry("e1", "main", "Почта",
                          Timestamp::parse(std::string_view("2025-03-05T10:00:00")), {"Почта"})}));
        if (c.editor) {
            tap(*inViewOrder(visibleItems("editMessageButton")).first());
            ASSERT_TRUE(waitForPopup(window(), "messageEditorDialog", true));
            tap("editorPasswordGeneratorButton");
        } else {
            tap("passwordGeneratorButton");
        }
        ASSERT_TRUE(waitForPopup(window(), panel(c), true));
        // The mode is switched once the panel is up, since its button is part of the panel.
        if (c.passphrase) {
            tap("generatorPassphraseMode");
        }
        settle();
    };
    expectReadable(show, panel(c),
                   {.screenshot = QStringLiteral("password-generator-reading-%1").arg(c.name)});
}

// The editor's panel is covered in password mode only. The last argument makes the name the test's
// suffix, such as "/phrase", in place of an index.
INSTANTIATE_TEST_SUITE_P(Screens, PasswordGeneratorReadingTest,
                         ::testing::Values(GeneratorScreen{"password", false, false},
                                           GeneratorScreen{"phrase", true, false},
                                           GeneratorScreen{"editor", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nimbral::test
