// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "WorkspaceTestSupport.h"
#include "WorkspaceWindowTest.h"

#include <QAccessibleActionInterface>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

VaultAttachment attachment(const QString& id, const QString& name) {
    return VaultAttachment{.id = id,
                           .name = name,
                           .size = 2048,
                           .base64Data = QByteArray("eA=="),
                           .createdAt = localTime("2025-03-06T08:00:00")};
}

// `count` entries of three lines each, one a day apart, the newest first; the first one has a
// file, and every third is a note.
Vault entriesVault(int count) {
    QList<VaultEntry> entries;
    for (int i = 0; i < count; ++i) {
        const QString when = QDateTime(QDate(2025, 3, 5).addDays(-i), QTime(9, 30))
                                 .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        entries.append(messageEntry(QString("e%1").arg(i), i % 3 == 2 ? "notes" : "main",
                                    QString("Запись %1").arg(i),
                                    Timestamp::parse(std::string_view(when.toStdString())),
                                    {QString("Запись %1").arg(i), QString("логин: user%1").arg(i),
                                     QString("пароль: P%1-секрет").arg(i)}));
    }
    if (!entries.isEmpty()) {
        entries[0].attachments.append(attachment("a1", "ключ.pem"));
    }
    return vaultWith(entries);
}

QString focusedText(QQuickWindow& window) {
    QQuickItem* focused = window.activeFocusItem();
    return focused != nullptr && focused->objectName() == "messageLineText" ? text(*focused)
                                                                            : QString();
}

// The controls of the list's other entries: the arrows bring their entry's lines, from which
// Tab reaches them.
bool inMessageList(QQuickItem& item) {
    for (QQuickItem* above = item.parentItem(); above != nullptr; above = above->parentItem()) {
        if (above->objectName() == "messageList") {
            return true;
        }
    }
    return false;
}

// Besides those, the snack's "Отменить", which Ctrl+Z reaches.
bool reachedByOtherKeys(QQuickItem& item) {
    return inMessageList(item) || item.objectName() == "snackAction";
}

// --- Read by a screen reader and the keyboard --------------------------------------------------

struct WorkspaceScreen {
    const char* name;
    QSize size;
    const char* space;
    int entries;
    const char* query;
    bool editor;
    // The newest entry deleted: the snack offers "Отменить".
    bool undo = false;
};

void PrintTo(const WorkspaceScreen& c, std::ostream* out) {
    *out << c.name;
}

class WorkspaceReadingGuiTest : public WorkspaceWindowTest,
                                public ::testing::WithParamInterface<WorkspaceScreen> {};

TEST_P(WorkspaceReadingGuiTest, EveryControlIsNamedPressableAndInTabOrder) {
    const WorkspaceScreen c = GetParam();
    const auto show = [&] {
        TearDown();
        WorkspaceWindowTest::show(entriesVault(c.entries), c.size);
        if (QString(c.space) != "main") {
            tap(item(QStringLiteral("spaceSegment-%1").arg(c.space)));
        }
        if (QString(c.query) != "") {
            enter(item("searchField"), c.query);
        }
        if (c.editor) {
            tap(*inViewOrder(visibleItems("editMessageButton")).first());
            ASSERT_TRUE(waitForPopup(window(), "messageEditorDialog", true));
        }
        if (c.undo) {
            tap(*inViewOrder(visibleItems("deleteMessageButton")).first());
            ASSERT_TRUE(
                waitUntil([&] { return findVisibleItem(window(), "snackAction") != nullptr; }));
        }
        settle();
    };
    expectReadable(show, c.editor ? "messageEditorDialog" : QString(),
                   {.keyboardElsewhere = reachedByOtherKeys,
                    .screenshot = QStringLiteral("workspace-reading-%1").arg(c.name)});
}

INSTANTIATE_TEST_SUITE_P(
    Screens, WorkspaceReadingGuiTest,
    ::testing::Values(WorkspaceScreen{"empty", QSize(1100, 760), "main", 0, "", false},
                      WorkspaceScreen{"main", QSize(1100, 760), "main", 4, "", false},
                      WorkspaceScreen{"notes", QSize(1100, 760), "notes", 6, "", false},
                      WorkspaceScreen{"search", QSize(1100, 760), "main", 4, "логин", false},
                      WorkspaceScreen{"narrow", QSize(480, 760), "main", 2, "", false},
                      WorkspaceScreen{"chats", QSize(1100, 760), "chats", 0, "", false},
                      WorkspaceScreen{"editor", QSize(1100, 760), "main", 2, "", true},
                      WorkspaceScreen{"undo", QSize(1100, 760), "main", 3, "", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkspaceWindowTest, TheSpacesReadAsRadioButtonsWithTheActiveOneChecked) {
    show(entriesVault(1));
    for (const char* active : {"main", "notes", "chats"}) {
        tap(item(QStringLiteral("spaceSegment-%1").arg(active)));
        for (const char* space : {"main", "notes", "chats"}) {
            const AccessibleNode node =
                accessibleNode(item(QStringLiteral("spaceSegment-%1").arg(space)));
            ASSERT_NE(node.node, nullptr) << space;
            EXPECT_EQ(node.role, QAccessible::RadioButton) << space;
            EXPECT_TRUE(node.node->state().checkable) << space;
            EXPECT_EQ(node.node->state().checked, QString(space) == active) << active << space;
        }
    }
}

// --- The message list by keyboard --------------------------------------------------------------

TEST_F(WorkspaceWindowTest, TabEntersTheListAndTheArrowsReachEveryLineOfEveryEntry) {
    // Far more entries than the list builds at once.
    const int count = 40;
    show(entriesVault(count), QSize(900, 600));
    tap(item("searchField"));
    QTest::keyClick(&window(), Qt::Key_Tab);
    ASSERT_EQ(focusedText(window()), "Запись 0");

    QQuickItem& list = item("messageList");
    QStringList reached{focusedText(window())};
    const QList<VaultEntry> shown = ws()._filteredEntries();
    for (int i = 1; i < 3 * int(shown.size()); ++i) {
        QTest::keyClick(&window(), Qt::Key_Down);
        reached.append(focusedText(window()));
        // The focused line is scrolled into the list's view.
        settle();
        QQuickItem* focused = window().activeFocusItem();
        ASSERT_NE(focused, nullptr);
        const QRectF inList =
            focused->mapRectToItem(&list, QRectF(0, 0, focused->width(), focused->height()));
        EXPECT_GE(inList.top(), -1) << i;
        EXPECT_LE(inList.bottom(), list.height() + 1) << i;
    }
    // The password lines show their mask.
    QStringList expected;
    for (const VaultEntry& entry : shown) {
        const QString n = entry.id.mid(1);
        expected << QString("Запись %1").arg(n) << QString("логин: user%1").arg(n)
                 << QString("пароль: ••••••••");
    }
    EXPECT_EQ(reached, expected);

    // Down stays on the last line; Up walks back into the entry above.
    QTest::keyClick(&window(), Qt::Key_Down);
    EXPECT_EQ(focusedText(window()), expected.last());
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(&window(), Qt::Key_Up);
    }
    EXPECT_EQ(focusedText(window()), expected[expected.size() - 4]);

    // Enter copies what the copy button copies through the clipboard guard, Space as well: a
    // line "<label>: <value>" its value, also when the value is masked.
    const QString n = shown[shown.size() - 2].id.mid(1);
    QTest::keyClick(&window(), Qt::Key_Return);
    const QClipboard* clipboard = QGuiApplication::clipboard();
    EXPECT_EQ(clipboard->text(), QString("P%1-секрет").arg(n));
    ASSERT_NE(clipboard->mimeData(), nullptr);
    EXPECT_EQ(clipboard->mimeData()->data("x-kde-passwordManagerHint"), "secret");
    QTest::keyClick(&window(), Qt::Key_Up);
    QTest::keyClick(&window(), Qt::Key_Space);
    EXPECT_EQ(clipboard->text(), QString("user%1").arg(n));
    QTest::keyClick(&window(), Qt::Key_Up);
    QTest::keyClick(&window(), Qt::Key_Space);
    EXPECT_EQ(clipboard->text(), QString("Запись %1").arg(n));
    saveScreenshot(window(), "workspace-keyboard-line-focus");
}

TEST_F(WorkspaceWindowTest, TabStopsInTheCurrentEntryOnlyInTheOrderShown) {
    show(entriesVault(3), QSize(1100, 760));
    tap(item("searchField"));
    QStringList stops;
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(&window(), Qt::Key_Tab);
        QQuickItem* focused = window().activeFocusItem();
        stops.append(focused != nullptr ? focused->objectName() : QString());
    }
    // The newest entry has three lines (the password one with its eye) and a file, then the
    // composer.
    EXPECT_EQ(stops, QStringList({"messageLineText", "copyLineButton", "messageLineText",
                                  "copyLineButton", "messageLineText", "revealLineButton",
                                  "copyLineButton", "downloadAttachmentButton", "editMessageButton",
                                  "deleteMessageButton"}));
}

// --- Every copy goes through the clipboard guard -----------------------------------------------

TEST_F(WorkspaceWindowTest, CtrlCOnSelectedBubbleTextCopiesAsASecretAndIsClearedLater) {
    clipboardClear = std::chrono::milliseconds(50);
    show(entriesVault(1));
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("before");
    QQuickItem& line = *inViewOrder(visibleItems("messageLineText")).last();
    // The password shows once its eye was pressed.
    tap(*inViewOrder(visibleItems("revealLineButton")).last());
    ASSERT_TRUE(waitUntil([&] { return text(line) == "пароль: P0-секрет"; }));
    tap(line);
    ASSERT_TRUE(waitUntil([&] { return line.hasActiveFocus(); }));
    QMetaObject::invokeMethod(&line, "select", Q_ARG(int, 8), Q_ARG(int, 17));
    ASSERT_EQ(line.property("selectedText").toString(), "P0-секрет");

    QTest::keyClick(&window(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "P0-секрет");
    ASSERT_NE(clipboard->mimeData(), nullptr);
    EXPECT_EQ(clipboard->mimeData()->data("x-kde-passwordManagerHint"), "secret");
    // The guard takes it off again after its (shortened) time.
    EXPECT_TRUE(waitUntil([&] { return clipboard->text().isEmpty(); }));
}

}  // namespace
}  // namespace nimbral::test
