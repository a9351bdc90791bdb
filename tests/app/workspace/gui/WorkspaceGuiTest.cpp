// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "WorkspaceTestSupport.h"
#include "WorkspaceWindowTest.h"
#include "app/workspace/WorkspaceMessages.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

void key(QQuickWindow& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(&window, key, modifiers);
}

// A dozen entries over three days, with the lines a real vault has.
Vault dozenVault() {
    QList<VaultEntry> entries;
    const char* days[] = {"2025-03-03", "2025-03-04", "2025-03-05"};
    const QStringList titles = {"Почта",   "Банк",      "Роутер", "VPN",
                                "GitHub",  "Госуслуги", "Wi-Fi",  "Сервер",
                                "Магазин", "Телефон",   "Облако", "Рабочий ноутбук"};
    for (int i = 0; i < 12; ++i) {
        const QString when =
            QString("%1T%2:%3:00").arg(days[i / 4]).arg(9 + i % 4 * 3, 2, 10, QChar('0')).arg(15);
        const QString space = i % 3 == 2 ? "notes" : "main";
        entries.append(messageEntry(QString("e%1").arg(i), space, titles[i],
                                    Timestamp::parse(std::string_view(when.toStdString())),
                                    {titles[i], QString("логин: user%1@example.org").arg(i),
                                     QString("пароль: K%1-x9!q-%2").arg(i * 7).arg(100 + i)}));
    }
    entries[1].customFields.append({.id = "note",
                                    .label = "Значение",
                                    .value = "Длинная строка заметки, которая не помещается "
                                             "в одну строку пузыря и переносится дальше",
                                    .secret = false});
    return vaultWith(entries);
}

TEST_F(WorkspaceWindowTest, CtrlEnterSendsAndEnterAddsALineBreak) {
    show(vaultWith({}));
    QQuickItem& field = item("composerField");
    enter(field, "Почта");
    key(window(), Qt::Key_Return);
    EXPECT_EQ(text(field), "Почта\n");
    typeKeys("логин ivan");
    EXPECT_TRUE(ws()._entries().isEmpty());

    key(window(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(ws()._entries().size(), 1);
    EXPECT_EQ(ws()._entries()[0].title, "Почта");
    EXPECT_EQ(text(field), "");
    ASSERT_TRUE(waitUntil([&] { return visibleItems("messageBubble").size() == 1; }));
    EXPECT_EQ(texts(inViewOrder(visibleItems("messageLineText"))),
              QStringList({"Почта", "логин ivan"}));
    EXPECT_EQ(text(item("messageCounterText")), "1");

    // With Shift it is a line break again, not a send.
    typeKeys("x");
    key(window(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ws()._entries().size(), 1);
}

// The field and the send button say how to send from the keyboard: as their tooltip and as
// what a screen reader tells beside their names.
TEST_F(WorkspaceWindowTest, TheComposerSaysThatCtrlEnterSends) {
    show(vaultWith({}));
    const QString hint = "Ctrl+Enter — отправить";
    for (const char* name : {"composerField", "sendButton"}) {
        SCOPED_TRACE(name);
        QQuickItem& control = item(name);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&control);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Description), hint);
        EXPECT_EQ(accessible->text(QAccessible::Name),
                  QString(name) == "sendButton" ? "Отправить" : "Текст");
        QTest::mouseMove(&window(), control.mapToScene(control.boundingRect().center()).toPoint());
        EXPECT_TRUE(waitUntil([&] { return findVisibleText(window(), hint) != nullptr; }));
        // The tooltip fades in.
        QTest::qWait(400);
        saveScreenshot(window(), QStringLiteral("workspace-send-hint-%1").arg(name));
        QTest::mouseMove(&window(), QPoint(2, 2));
        EXPECT_TRUE(waitUntil([&] { return findVisibleText(window(), hint) == nullptr; }));
    }
}

TEST_F(WorkspaceWindowTest, SendingNothingDoesNothing) {
    show(vaultWith({}));
    tap(item("sendButton"));
    enter(item("composerField"), "   ");
    key(window(), Qt::Key_Return, Qt::ControlModifier);
    tap(item("sendButton"));
    EXPECT_TRUE(ws()._entries().isEmpty());
    EXPECT_EQ(text(item("composerField")), "   ");
    EXPECT_EQ(text(item("emptyStateText")), QString::fromUtf16(workspacemessages::emptyMessages));
    EXPECT_EQ(text(item("messageCounterText")), "0");
    EXPECT_FALSE(ws().saver()->hasUnsavedChanges());
}

TEST_F(WorkspaceWindowTest, AnEmojiReplacesTheSelectionAndTheCaretLandsAfterIt) {
    show(vaultWith({}));
    QQuickItem& field = item("composerField");
    enter(field, "abcdef");
    QMetaObject::invokeMethod(&field, "select", Q_ARG(int, 1), Q_ARG(int, 4));
    tap(item("emojiButton"));
    QQuickItem& key = item("emoji-12");
    EXPECT_EQ(text(key), QString::fromUtf8("🔑"));
    tap(key);
    EXPECT_EQ(ws().composer()->text(), QString::fromUtf8("a🔑ef"));
    EXPECT_EQ(text(field), QString::fromUtf8("a🔑ef"));
    EXPECT_EQ(field.property("cursorPosition").toInt(), 3);
    EXPECT_EQ(field.property("selectionStart").toInt(), 3);
    EXPECT_EQ(field.property("selectionEnd").toInt(), 3);
    // The panel stays open; the next one goes where the caret is.
    tap(item("emoji-0"));
    EXPECT_EQ(ws().composer()->text(), QString::fromUtf8("a🔑😀ef"));
    EXPECT_EQ(field.property("cursorPosition").toInt(), 5);
    saveScreenshot(window(), "workspace-emoji-panel");
}

TEST_F(WorkspaceWindowTest, AnEmojiGoesToTheEndOfAFieldThatNeverHadACaret) {
    show(vaultWith({}));
    ws().composer()->setText("abc");
    tap(item("emojiButton"));
    tap(item("emoji-9"));
    EXPECT_EQ(ws().composer()->text(), QString::fromUtf8("abc✅"));
}

TEST_F(WorkspaceWindowTest, TheEmojiButtonNeedsAComposerOf600Pixels) {
    show(vaultWith({}), QSize(599, 700));
    QQuickItem& composer = item("messageComposer");
    ASSERT_EQ(composer.width(), 599);
    EXPECT_EQ(findVisibleItem(window(), "emojiButton"), nullptr);

    resize(QSize(600, 700));
    ASSERT_EQ(composer.width(), 600);
    tap(item("emojiButton"));
    item("emojiPanel");

    // Narrower again: button and panel go, the flag stays, and both come back.
    resize(QSize(599, 700));
    EXPECT_EQ(findVisibleItem(window(), "emojiButton"), nullptr);
    EXPECT_EQ(findVisibleItem(window(), "emojiPanel"), nullptr);
    resize(QSize(600, 700));
    item("emojiPanel");
}

TEST_F(WorkspaceWindowTest, TheEditorRefusesAnEmptyTextAndSavesAnEditToTheTop) {
    show(dozenVault());
    const QList<QQuickItem*> edits = inViewOrder(visibleItems("editMessageButton"));
    ASSERT_GE(edits.size(), 3);
    tap(*edits[2]);
    ASSERT_TRUE(waitForPopup(window(), "messageEditorDialog", true));
    QQuickItem& editor = item("messageEditorField");
    EXPECT_TRUE(editor.hasActiveFocus());
    const QString original = text(editor);
    EXPECT_FALSE(original.isEmpty());
    saveScreenshot(window(), "workspace-editor");

    key(window(), Qt::Key_A, Qt::ControlModifier);
    key(window(), Qt::Key_Delete);
    EXPECT_EQ(text(editor), "");
    tap(item("messageEditorSave"));
    EXPECT_EQ(text(item("messageEditorError")),
              QString::fromUtf16(workspacemessages::emptyMessage));
    EXPECT_TRUE(findVisibleItem(window(), "messageEditorDialog") != nullptr ||
                window().findChild<QObject*>("messageEditorDialog")->property("opened").toBool());
    // Typing does not clear the error; Enter is a line break, not a save.
    enter(editor, "Новый");
    key(window(), Qt::Key_Return);
    typeKeys("текст");
    EXPECT_EQ(text(item("messageEditorError")),
              QString::fromUtf16(workspacemessages::emptyMessage));
    saveScreenshot(window(), "workspace-editor-error");
    tap(item("messageEditorSave"));
    ASSERT_TRUE(waitForPopup(window(), "messageEditorDialog", false));

    const VaultEntry top = ws()._filteredEntries().first();
    EXPECT_EQ(top.title, "Новый");
    // Shown at the top of the list, under today's chip.
    ASSERT_TRUE(waitUntil([&] {
        const QStringList lines = texts(inViewOrder(visibleItems("messageLineText")));
        return lines.size() > 2 && lines[0] == "Новый" && lines[1] == "текст";
    }));
    EXPECT_EQ(text(*inViewOrder(visibleItems("dayChipText")).first()), "6 марта 2025");
}

TEST_F(WorkspaceWindowTest, CancellingTheEditorLeavesTheEntryInItsPlace) {
    show(dozenVault());
    const QList<VaultEntry> before = ws()._filteredEntries();
    tap(*inViewOrder(visibleItems("editMessageButton"))[1]);
    ASSERT_TRUE(waitForPopup(window(), "messageEditorDialog", true));
    enter(item("messageEditorField"), "изменение");
    tap(item("messageEditorCancel"));
    ASSERT_TRUE(waitForPopup(window(), "messageEditorDialog", false));
    EXPECT_EQ(ws()._filteredEntries(), before);
    EXPECT_FALSE(ws().saver()->hasUnsavedChanges());
}

TEST_F(WorkspaceWindowTest, ATapOnTheBubbleOutsideItsTextsEdits) {
    show(dozenVault());
    QQuickItem& tapArea = *inViewOrder(visibleItems("messageBubbleTapArea"))[0];
    // The card's lower right corner holds the time, not a selectable line.
    const QPointF corner = tapArea.mapToScene(QPointF(tapArea.width() - 4, tapArea.height() - 4));
    QTest::mouseClick(&window(), Qt::LeftButton, Qt::NoModifier, corner.toPoint());
    ASSERT_TRUE(waitForPopup(window(), "messageEditorDialog", true));
    key(window(), Qt::Key_Escape);
    ASSERT_TRUE(waitForPopup(window(), "messageEditorDialog", false));
}

TEST_F(WorkspaceWindowTest, DeleteRemovesTheBubbleAtOnce) {
    show(dozenVault());
    const int before = visibleItems("messageBubble").size();
    const QString first = ws()._filteredEntries().first().id;
    tap(*inViewOrder(visibleItems("deleteMessageButton"))[0]);
    EXPECT_EQ(ws()._filteredEntries().size(), 7);
    EXPECT_NE(ws()._filteredEntries().first().id, first);
    EXPECT_TRUE(ws().saver()->hasUnsavedChanges());
    EXPECT_TRUE(waitUntil([&] { return text(item("messageCounterText")) == "7"; }));
    EXPECT_LE(visibleItems("messageBubble").size(), before);
}

TEST_F(WorkspaceWindowTest, CopyPutsExactlyTheTrimmedLineOnTheClipboardAsASecret) {
    const Timestamp t = Timestamp::parse(std::string_view("2025-03-05T10:00:00"));
    show(vaultWith(
        {messageEntry("a", "main", "Почта", t, {"Почта", "логин ivan", "  пароль 123  "})}));
    const QList<QQuickItem*> copies = inViewOrder(visibleItems("copyLineButton"));
    ASSERT_EQ(copies.size(), 3);
    QQuickItem& third = *copies[2];
    EXPECT_EQ(third.property("toolTip").toString(), "Скопировать строку 3");
    tap(third);
    const QClipboard* clipboard = QGuiApplication::clipboard();
    EXPECT_EQ(clipboard->text(), "пароль 123");
    ASSERT_NE(clipboard->mimeData(), nullptr);
    EXPECT_EQ(clipboard->mimeData()->data("x-kde-passwordManagerHint"), "secret");
    EXPECT_EQ(text(item("snackText")), QString::fromUtf16(workspacemessages::copied));
    saveScreenshot(window(), "workspace-copied");
}

TEST_F(WorkspaceWindowTest, CopyAndCutInTheEditorGoThroughTheClipboardGuard) {
    const Timestamp t = Timestamp::parse(std::string_view("2025-03-05T10:00:00"));
    show(vaultWith({messageEntry("a", "main", "Почта", t, {"Почта", "пароль 123"})}));
    tap(*inViewOrder(visibleItems("editMessageButton"))[0]);
    ASSERT_TRUE(waitForPopup(window(), "messageEditorDialog", true));
    QQuickItem& editor = item("messageEditorField");
    const QString whole = text(editor);
    ASSERT_FALSE(whole.isEmpty());
    QClipboard* clipboard = QGuiApplication::clipboard();

    // Ctrl+C copies the selection as a secret, and Ctrl+X also takes it out of the field.
    for (const Qt::Key shortcut : {Qt::Key_C, Qt::Key_X}) {
        clipboard->clear();
        key(window(), Qt::Key_A, Qt::ControlModifier);
        key(window(), shortcut, Qt::ControlModifier);
        EXPECT_EQ(clipboard->text(), whole) << shortcut;
        ASSERT_NE(clipboard->mimeData(), nullptr);
        EXPECT_EQ(clipboard->mimeData()->data("x-kde-passwordManagerHint"), "secret") << shortcut;
    }
    EXPECT_EQ(text(editor), "");
    key(window(), Qt::Key_Escape);
    ASSERT_TRUE(waitForPopup(window(), "messageEditorDialog", false));
}

TEST_F(WorkspaceWindowTest, ThreeEntriesOnThreeDaysShowThreeChips) {
    const auto at = [](const char* text) { return Timestamp::parse(std::string_view(text)); };
    show(vaultWith({messageEntry("a", "main", "A", at("2025-03-03T10:00:00")),
                    messageEntry("b", "main", "B", at("2025-03-04T23:59:00")),
                    messageEntry("c", "main", "C", at("2025-03-05T00:00:00")),
                    messageEntry("d", "main", "D", at("2025-03-05T08:00:00"))}));
    ASSERT_TRUE(waitUntil([&] { return visibleItems("messageBubble").size() == 4; }));
    EXPECT_EQ(texts(inViewOrder(visibleItems("dayChipText"))),
              QStringList({"5 марта 2025", "4 марта 2025", "3 марта 2025"}));
}

TEST_F(WorkspaceWindowTest, SearchFiltersCountsAndClears) {
    show(dozenVault());
    EXPECT_EQ(text(item("messageCounterText")), "8");
    EXPECT_EQ(findVisibleItem(window(), "clearSearchButton"), nullptr);
    enter(item("searchField"), "user1");
    // user1, user10, user11 of which user10 lives in the notes.
    EXPECT_EQ(text(item("messageCounterText")), "2");
    QQuickItem& clear = item("clearSearchButton");
    EXPECT_EQ(clear.property("toolTip").toString(), "Очистить поиск");
    typeKeys("zz");
    EXPECT_EQ(text(item("messageCounterText")), "0");
    EXPECT_EQ(text(item("emptyStateText")), QString::fromUtf16(workspacemessages::emptyMessages));
    tap(clear);
    EXPECT_EQ(text(item("searchField")), "");
    EXPECT_EQ(ws().query(), "");
    EXPECT_EQ(text(item("messageCounterText")), "8");
}

TEST_F(WorkspaceWindowTest, TheSpaceSwitchShowsEachSpaceAndTheSearchSurvives) {
    show(dozenVault());
    enter(item("searchField"), "пароль");
    tap(item("spaceSegment-notes"));
    EXPECT_EQ(ws().activeSpace(), "notes");
    EXPECT_EQ(text(item("messageCounterText")), "4");
    EXPECT_EQ(text(item("searchField")), "пароль");
    tap(item("spaceSegment-chats"));
    EXPECT_EQ(ws().activeSpace(), "chats");
    item("chatThreadsEmptyState");
    EXPECT_EQ(findVisibleItem(window(), "messageComposer"), nullptr);
    saveScreenshot(window(), "workspace-chats");
    tap(item("spaceSegment-main"));
    EXPECT_EQ(text(item("searchField")), "пароль");
    EXPECT_EQ(text(item("messageCounterText")), "8");
}

TEST_F(WorkspaceWindowTest, EachSpaceKeepsItsScrollPosition) {
    show(dozenVault(), QSize(900, 600));
    QQuickItem& list = item("messageList");
    const auto firstShownRow = [&] {
        settle();
        int row = -1;
        QMetaObject::invokeMethod(&list, "indexAt", Q_RETURN_ARG(int, row),
                                  Q_ARG(qreal, list.width() / 2),
                                  Q_ARG(qreal, list.property("contentY").toReal() + 1));
        return row;
    };
    QMetaObject::invokeMethod(&list, "positionViewAtIndex", Q_ARG(int, 5), Q_ARG(int, 1));
    const int mainRow = firstShownRow();
    ASSERT_GE(mainRow, 4);

    tap(item("spaceSegment-notes"));
    EXPECT_EQ(firstShownRow(), 0);
    QMetaObject::invokeMethod(&list, "positionViewAtIndex", Q_ARG(int, 2), Q_ARG(int, 1));
    const int notesRow = firstShownRow();
    tap(item("spaceSegment-main"));
    EXPECT_EQ(firstShownRow(), mainRow);
    // Through the chats space, which takes the pane away, and back.
    tap(item("spaceSegment-chats"));
    tap(item("spaceSegment-notes"));
    QQuickItem& notesList = item("messageList");
    int row = -1;
    QMetaObject::invokeMethod(&notesList, "indexAt", Q_RETURN_ARG(int, row),
                              Q_ARG(qreal, notesList.width() / 2),
                              Q_ARG(qreal, notesList.property("contentY").toReal() + 1));
    EXPECT_EQ(row, notesRow);
}

TEST_F(WorkspaceWindowTest, BelowA520PixelWindowTheSwitchIsCompactWithIcons) {
    show(vaultWith({}), QSize(519, 700));
    EXPECT_EQ(visibleItems("spaceSegmentIcon").size(), 3);
    saveScreenshot(window(), "workspace-main-empty-519");
    resize(QSize(520, 700));
    EXPECT_EQ(visibleItems("spaceSegmentIcon").size(), 0);
}

TEST_F(WorkspaceWindowTest, TheLockButtonSavesThenLocks) {
    show(vaultWith({}));
    enter(item("composerField"), "запись");
    key(window(), Qt::Key_Return, Qt::ControlModifier);
    QQuickItem& lock = item("lockButton");
    EXPECT_EQ(lock.property("toolTip").toString(), "Заблокировать vault");
    EXPECT_EQ(item("settingsButton").property("toolTip").toString(), "Настройки");
    tap(lock);
    ASSERT_TRUE(waitUntil([&] { return locks == 1; }));
    ASSERT_EQ(backend.saved.size(), 1);
    EXPECT_EQ(backend.saved[0].entries[0].title, "запись");
}

TEST_F(WorkspaceWindowTest, ALockWaitingForAFailingSaveShowsAndCanGoAheadAfterAConfirmation) {
    show(vaultWith({}));
    backend.failures = 1000;
    enter(item("composerField"), "Почта");
    key(window(), Qt::Key_Return, Qt::ControlModifier);
    QQuickItem& lock = item("lockButton");
    EXPECT_EQ(findVisibleItem(window(), "lockPendingIndicator"), nullptr);
    tap(lock);
    ASSERT_TRUE(waitUntil([&] { return backend.failures < 1000; }));
    settle();
    EXPECT_EQ(locks, 0);
    EXPECT_EQ(lock.property("toolTip").toString(), "Vault заблокируется после сохранения");
    EXPECT_TRUE(item("lockPendingIndicator").isVisible());
    EXPECT_EQ(text(item("snackText")), QString::fromUtf16(workspacemessages::saveFailed));
    saveScreenshot(window(), "workspace-lock-pending");

    // "Отмена" in the confirmation keeps the vault open and the lock pending; confirming locks.
    for (const char* answer : {"lockWithoutSavingDialogCancel", "lockWithoutSavingDialogConfirm"}) {
        SCOPED_TRACE(answer);
        tap(lock);
        ASSERT_TRUE(waitForPopup(window(), "lockMenu", true));
        EXPECT_EQ(text(item("lockWithoutSavingItem")), "Заблокировать без сохранения");
        tap("lockWithoutSavingItem");
        ASSERT_TRUE(waitForPopup(window(), "lockWithoutSavingDialog", true));
        EXPECT_EQ(text(item("lockWithoutSavingDialogText")),
                  QString::fromUtf16(workspacemessages::lockWithoutSavingQuestion));
        saveScreenshot(window(), "workspace-lock-without-saving");
        tap(answer);
        ASSERT_TRUE(waitForPopup(window(), "lockWithoutSavingDialog", false));
    }
    EXPECT_EQ(locks, 1);
    EXPECT_TRUE(ws().isEnded());
}

TEST_F(WorkspaceWindowTest, EveryActionIsReachableByTab) {
    show(dozenVault());
    tap(item("searchField"));
    QSet<QString> reached;
    for (int i = 0; i < 80; ++i) {
        key(window(), Qt::Key_Tab);
        if (QQuickItem* focused = window().activeFocusItem()) {
            reached.insert(focused->objectName());
        }
    }
    for (const char* name :
         {"spaceSegment-main", "spaceSegment-notes", "spaceSegment-chats", "settingsButton",
          "lockButton", "searchField", "copyLineButton", "editMessageButton", "deleteMessageButton",
          "emojiButton", "composerField", "sendButton"}) {
        EXPECT_TRUE(reached.contains(QString::fromUtf8(name))) << name;
    }
}

// --- Screens to look at ------------------------------------------------------------------------

TEST_F(WorkspaceWindowTest, ScreenshotsOfBothSpacesEmptyAndFull) {
    show(vaultWith({}), QSize(1280, 760));
    item("emptyStateText");
    saveScreenshot(window(), "workspace-main-empty");
    tap(item("spaceSegment-notes"));
    EXPECT_EQ(text(item("emptyStateText")), QString::fromUtf16(workspacemessages::emptyNotes));
    saveScreenshot(window(), "workspace-notes-empty");
    TearDown();

    show(dozenVault(), QSize(1280, 760));
    item("messageBubble");
    saveScreenshot(window(), "workspace-main-dozen");
    tap(item("spaceSegment-notes"));
    item("messageBubble");
    saveScreenshot(window(), "workspace-notes-dozen");
    resize(QSize(480, 760));
    tap(item("spaceSegment-main"));
    item("messageBubble");
    saveScreenshot(window(), "workspace-main-dozen-480");
    // Narrow windows still hold the whole top bar.
    for (const int width : {480, 400}) {
        resize(QSize(width, 760));
        QQuickItem& lock = item("lockButton");
        EXPECT_LE(lock.mapToScene(QPointF(lock.width(), 0)).x(), width) << width;
    }
}

}  // namespace
}  // namespace nimbral::test
