// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Deleting a bubble offers "Отменить" in the snack bar for a while: a click, the accessible press
// or Ctrl+Z brings the entry back where it was.
#include "WorkspaceTestSupport.h"
#include "WorkspaceWindowTest.h"

#include <QTest>

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

Vault threeEntries() {
    return vaultWith(
        {messageEntry("mail", "main", "Почта", localTime("2025-03-05T09:00"), {"Почта"}),
         messageEntry("bank", "main", "Банк", localTime("2025-03-05T10:00"), {"Банк"}),
         messageEntry("wifi", "main", "Wi-Fi", localTime("2025-03-05T11:00"), {"Wi-Fi"})});
}

class UndoDeletionGuiTest : public WorkspaceWindowTest {
protected:
    QStringList shownIds() { return idsOf(ws()._filteredEntries()); }
    void deleteTheNewest() {
        tap(*inViewOrder(visibleItems("deleteMessageButton"))[0]);
        ASSERT_TRUE(waitUntil([&] { return findVisibleItem(window(), "snackAction") != nullptr; }));
    }
};

TEST_F(UndoDeletionGuiTest, ADeletedBubbleComesBackByClickOrByCtrlZ) {
    for (const bool byKeyboard : {false, true}) {
        SCOPED_TRACE(byKeyboard ? "Ctrl+Z" : "click");
        show(threeEntries());
        ASSERT_EQ(shownIds(), QStringList({"wifi", "bank", "mail"}));
        deleteTheNewest();
        EXPECT_EQ(shownIds(), QStringList({"bank", "mail"}));
        EXPECT_EQ(item("snackText").property("text").toString(), "Запись удалена.");
        EXPECT_EQ(item("snackAction").property("text").toString(), "Отменить");
        if (!byKeyboard) {
            saveScreenshot(window(), "workspace-undo-deletion");
            tap("snackAction");
        } else {
            // A shortcut of the window, as a user types it into the active window; outside a
            // text field, where Ctrl+Z is the field's own undo.
            window().requestActivate();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
            item("lockButton").forceActiveFocus();
            QTest::keyClick(&window(), Qt::Key_Z, Qt::ControlModifier);
        }
        ASSERT_TRUE(waitUntil([&] { return shownIds() == QStringList({"wifi", "bank", "mail"}); }));
        EXPECT_TRUE(waitUntil([&] { return findVisibleItem(window(), "snackAction") == nullptr; }));
        TearDown();
    }
}

}  // namespace
}  // namespace nimbral::test
