// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Lines "<label>: <value>" in a bubble: secrets shown masked behind an eye, copies of the value,
// and the line's menu.
#include "WorkspaceTestSupport.h"
#include "WorkspaceWindowTest.h"
#include "app/workspace/WorkspaceMessages.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace nimbral::test {
namespace {

void key(QQuickWindow& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(&window, key, modifiers);
}

const QString secret = QStringLiteral("S3cret-Pa55");
const QString mask = QStringLiteral("пароль: ••••••••");

Vault bankVault() {
    return vaultWith({messageEntry(
        "a", "main", "Банк", localTime("2025-03-05T10:00:00"),
        {"Банк", "логин: ivan", "пароль: " + secret, "ключ: a: b", "https://bank.example:8443"})});
}

bool tellsTheSecret(QQuickWindow& window) {
    for (const QString& read : everythingRead(window)) {
        if (read.contains(secret)) {
            return true;
        }
    }
    return false;
}

class SecretLineGuiTest : public WorkspaceWindowTest {
protected:
    // A line's menu exists only while it is open.
    bool menuOpen() { return waitForPopup(window(), "messageLineMenu", true); }
    bool menuGone() {
        return waitUntil(
            [&] { return window().findChild<QObject*>("messageLineMenu") == nullptr; });
    }
    QQuickItem& line(int index) { return *inViewOrder(visibleItems("messageLineText"))[index]; }
    QQuickItem& eye() { return item("revealLineButton"); }
    // Gives the keyboard focus to the line, as Tab and the arrows do.
    void focusLine(int index) {
        tap(item("searchField"));
        key(window(), Qt::Key_Tab);
        for (int i = 0; i < index; ++i) {
            key(window(), Qt::Key_Down);
        }
        ASSERT_EQ(window().activeFocusItem(), &line(index));
    }
    // The menu key on the focused line, then the menu's item `index` (from 0) by the arrows.
    void chooseFromMenu(int index) {
        key(window(), Qt::Key_Menu);
        ASSERT_TRUE(menuOpen());
        for (int i = 0; i <= index; ++i) {
            key(window(), Qt::Key_Down);
        }
        key(window(), Qt::Key_Return);
        ASSERT_TRUE(menuGone());
    }
};

TEST_F(SecretLineGuiTest, ASecretShowsItsMaskUntilTheEyeShowsItAndHidesAgainAfterItsTime) {
    secretReveal = std::chrono::milliseconds(200);
    show(bankVault());
    EXPECT_EQ(
        texts(inViewOrder(visibleItems("messageLineText"))),
        QStringList({"Банк", "логин: ivan", mask, "ключ: ••••••••", "https://bank.example:8443"}));
    // One eye per secret line, named by its tooltip; nothing the reader is told holds the value.
    ASSERT_EQ(visibleItems("revealLineButton").size(), 2);
    QQuickItem& passwordEye = *inViewOrder(visibleItems("revealLineButton"))[0];
    EXPECT_EQ(passwordEye.property("toolTip").toString(), "Показать");
    EXPECT_EQ(accessibleNode(passwordEye).name, "Показать");
    EXPECT_EQ(accessibleNode(line(2)).name, mask);
    enableAccessibility();
    EXPECT_FALSE(tellsTheSecret(window()));

    tap(passwordEye);
    ASSERT_TRUE(waitUntil([&] { return text(line(2)) == "пароль: " + secret; }));
    EXPECT_EQ(passwordEye.property("toolTip").toString(), "Скрыть");
    EXPECT_EQ(accessibleNode(line(2)).name, "пароль: " + secret);
    // The other secret stays hidden.
    EXPECT_EQ(text(line(3)), "ключ: ••••••••");
    saveScreenshot(window(), "secret-line-shown");

    // Hidden again after the (shortened) time, with the eye back to "Показать".
    ASSERT_TRUE(waitUntil([&] { return text(line(2)) == mask; }));
    EXPECT_EQ(passwordEye.property("toolTip").toString(), "Показать");
    EXPECT_FALSE(tellsTheSecret(window()));
}

TEST_F(SecretLineGuiTest, TheEyeWorksFromTheKeyboardBothWays) {
    show(bankVault());
    focusLine(2);
    key(window(), Qt::Key_Tab);
    ASSERT_EQ(window().activeFocusItem(), &eye());
    key(window(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return text(line(2)) == "пароль: " + secret; }));
    // Hidden before its time by a second press.
    key(window(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return text(line(2)) == mask; }));
    EXPECT_EQ(window().activeFocusItem(), &eye());
}

TEST_F(SecretLineGuiTest, ALockHidesAShownSecret) {
    show(bankVault());
    tap(eye());
    ASSERT_TRUE(waitUntil([&] { return text(line(2)) == "пароль: " + secret; }));
    tap(item("lockButton"));
    ASSERT_TRUE(waitUntil([&] { return locks == 1; }));
    // The page of the locked vault may still be up a moment: it shows the mask.
    EXPECT_TRUE(waitUntil([&] { return text(line(2)) == mask; }));
}

TEST_F(SecretLineGuiTest, TheCopyButtonOfALabeledLineCopiesOnlyItsValue) {
    show(bankVault());
    struct Case {
        int line;
        QString copied;
    };
    const Case cases[] = {
        {0, "Банк"},
        {1, "ivan"},
        // Masked or not, the value itself.
        {2, secret},
        {3, "a: b"},
        {4, "https://bank.example:8443"},
    };
    const QList<QQuickItem*> copies = inViewOrder(visibleItems("copyLineButton"));
    ASSERT_EQ(copies.size(), std::size(cases));
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (const Case& c : cases) {
        clipboard->setText("before");
        tap(*copies[c.line]);
        EXPECT_EQ(clipboard->text(), c.copied) << c.line;
        ASSERT_NE(clipboard->mimeData(), nullptr);
        EXPECT_EQ(clipboard->mimeData()->data("x-kde-passwordManagerHint"), "secret") << c.line;
    }
    EXPECT_EQ(text(line(2)), mask);
}

TEST_F(SecretLineGuiTest, TheMenuKeyOpensTheLinesMenuWithItsTwoCopies) {
    show(bankVault());
    QClipboard* clipboard = QGuiApplication::clipboard();
    focusLine(2);
    chooseFromMenu(1);
    EXPECT_EQ(clipboard->text(), secret);
    ASSERT_NE(clipboard->mimeData(), nullptr);
    EXPECT_EQ(clipboard->mimeData()->data("x-kde-passwordManagerHint"), "secret");
    // Back on its line, which still shows the mask.
    EXPECT_EQ(window().activeFocusItem(), &line(2));
    EXPECT_EQ(text(line(2)), mask);
    EXPECT_EQ(text(item("snackText")), QString::fromUtf16(workspacemessages::copied));

    chooseFromMenu(0);
    EXPECT_EQ(clipboard->text(), "пароль: " + secret);
    EXPECT_EQ(window().activeFocusItem(), &line(2));

    // Escape closes it without a copy; Shift+F10 opens it as well.
    clipboard->setText("before");
    key(window(), Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(menuOpen());
    EXPECT_EQ(text(item("copyWholeLineItem")), "Копировать строку");
    EXPECT_EQ(text(item("copyValueItem")), "Копировать значение");
    saveScreenshot(window(), "secret-line-menu");
    key(window(), Qt::Key_Escape);
    ASSERT_TRUE(menuGone());
    EXPECT_EQ(clipboard->text(), "before");

    // A line without a label has only the line to copy.
    key(window(), Qt::Key_Up);
    key(window(), Qt::Key_Up);
    ASSERT_EQ(window().activeFocusItem(), &line(0));
    key(window(), Qt::Key_Menu);
    ASSERT_TRUE(menuOpen());
    EXPECT_NE(findVisibleItem(window(), "copyWholeLineItem"), nullptr);
    EXPECT_EQ(findVisibleItem(window(), "copyValueItem"), nullptr);
    key(window(), Qt::Key_Escape);
    ASSERT_TRUE(menuGone());
}

TEST_F(SecretLineGuiTest, ARightClickOpensTheLinesMenu) {
    show(bankVault());
    QQuickItem& login = line(1);
    const QPoint at = login.mapToScene(QPointF(4, login.height() / 2)).toPoint();
    QTest::mouseClick(&window(), Qt::RightButton, Qt::NoModifier, at);
    ASSERT_TRUE(menuOpen());
    tap(item("copyValueItem"));
    ASSERT_TRUE(menuGone());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ivan");
}

TEST_F(SecretLineGuiTest, CtrlCOnAMaskedLineCopiesNothing) {
    show(bankVault());
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("before");
    focusLine(2);
    QMetaObject::invokeMethod(&line(2), "selectAll");
    key(window(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "before");
}

TEST_F(SecretLineGuiTest, ABubbleWithSecretsIsReadAsItShows) {
    const auto showBubble = [&] {
        TearDown();
        show(bankVault());
    };
    expectReadable(showBubble, QStringLiteral("messageList"),
                   {.screenshot = QStringLiteral("secret-line-masked")});
}

TEST_F(SecretLineGuiTest, TheOpenMenuIsReadAndPressable) {
    const auto showMenu = [&] {
        TearDown();
        show(bankVault());
        focusLine(2);
        key(window(), Qt::Key_Menu);
        ASSERT_TRUE(menuOpen());
    };
    expectReadable(showMenu, QStringLiteral("messageLineMenu"));
}

}  // namespace
}  // namespace nimbral::test
