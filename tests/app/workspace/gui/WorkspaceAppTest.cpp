// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "WorkspaceTestSupport.h"
#include "support/gui/AppFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

// The whole app as the window program starts it, with its vault file in a temporary folder, the
// real crypto (cheap Argon2id) and the real vault worker.
class WorkspaceAppTest : public AppFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(_folder.isValid());
        startApp({.vaultFile = _folder.filePath(QStringLiteral("vault.json")),
                  .size = QSize(1100, 760),
                  .durations = durations()});
    }
    virtual AppDurations durations() const { return {}; }

    void type(const QString& objectName, const QString& text) {
        typeInto(window(), item(objectName), text);
    }
    // Types the lines into the composer (Enter between them) and sends with Ctrl+Enter.
    void send(const QStringList& lines) {
        type(QStringLiteral("composerField"), lines.first());
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QTest::keyClick(&window(), Qt::Key_Return);
            typeKeys(lines[i]);
        }
        QTest::keyClick(&window(), Qt::Key_Return, Qt::ControlModifier);
    }
    QStringList shownLines() {
        settle();
        return texts(inViewOrder(visibleItems(QStringLiteral("messageLineText"))));
    }

private:
    QTemporaryDir _folder;
};

TEST_F(WorkspaceAppTest, WhatIsWrittenIsFoundAgainAfterLockAndUnlock) {
    submitNewVault("пароль-1234");
    item("vaultHomePage");

    send({"Почта", "логин ivan"});
    send({"Банк", "pin 4321"});
    tap("spaceSegment-notes");
    send({"Заметка про отпуск"});
    tap("spaceSegment-main");
    // Lock at once: the lock stores what is still waiting for its save first.
    ASSERT_EQ(shownLines(), QStringList({"Банк", "pin 4321", "Почта", "логин ivan"}));
    tap("lockButton");

    EXPECT_EQ(item("accessHeading").property("text").toString(), "Открыть vault");
    type("masterPasswordField", "пароль-1234");
    QTest::keyClick(&window(), Qt::Key_Return);
    item("vaultHomePage");
    EXPECT_EQ(shownLines(), QStringList({"Банк", "pin 4321", "Почта", "логин ivan"}));
    tap("spaceSegment-notes");
    EXPECT_EQ(shownLines(), QStringList({"Заметка про отпуск"}));

    // Search, then delete, lock and unlock again.
    tap("spaceSegment-main");
    type("searchField", "ivan");
    EXPECT_EQ(shownLines(), QStringList({"Почта", "логин ivan"}));
    tap("deleteMessageButton");
    EXPECT_TRUE(shownLines().isEmpty());
    tap("lockButton");
    type("masterPasswordField", "пароль-1234");
    QTest::keyClick(&window(), Qt::Key_Return);
    item("vaultHomePage");
    EXPECT_EQ(shownLines(), QStringList({"Банк", "pin 4321"}));
    saveScreenshot(window(), "workspace-app-after-unlock");
}

// The clipboard's clearing time, shortened.
class WorkspaceAppSelectionTest : public WorkspaceAppTest {
protected:
    AppDurations durations() const override {
        AppDurations d;
        d.clipboardClear = std::chrono::milliseconds(50);
        return d;
    }
};

TEST_F(WorkspaceAppSelectionTest, TextSelectedWithTheMouseLeavesThePrimarySelectionLikeACopy) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_TRUE(clipboard->supportsSelection());
    submitNewVault("пароль-1234");
    item("vaultHomePage");
    send({"Банк", "pin 4321-секрет"});
    ASSERT_EQ(shownLines(), QStringList({"Банк", "pin 4321-секрет"}));

    // A drag across the second line selects it, and X11 makes that the primary selection.
    QQuickItem& line = *inViewOrder(visibleItems(QStringLiteral("messageLineText")))[1];
    const QPoint from = line.mapToScene(QPointF(1, line.height() / 2)).toPoint();
    const QPoint to = line.mapToScene(QPointF(line.width() - 1, line.height() / 2)).toPoint();
    QTest::mousePress(&window(), Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 4; ++step) {
        QTest::mouseMove(&window(), from + (to - from) * step / 4);
    }
    QTest::mouseRelease(&window(), Qt::LeftButton, Qt::NoModifier, to);
    ASSERT_TRUE(waitUntil(
        [&] { return clipboard->text(QClipboard::Selection).contains(QStringLiteral("4321")); }));

    // Taken off after the clipboard's time, as a copied value is.
    EXPECT_TRUE(waitUntil([&] { return clipboard->text(QClipboard::Selection).isEmpty(); }));
}

}  // namespace
}  // namespace nimbral::test
