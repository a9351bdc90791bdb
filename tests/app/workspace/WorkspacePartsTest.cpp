/*
 * Exercises the small building blocks of the workspace one at a time, without a VaultWorkspace
 * around them. Each test builds its own object, drives it through public calls and checks what it
 * returns, signals or leaves in a fake. Delays are passed to the constructors: a few milliseconds
 * where a test waits with eventually(), one hour where nothing may run out by itself. Entries come
 * from messageEntry() with fixed ids and times, so expected rows, dates and ids can be written out
 * in full.
 */
#include "WorkspaceTestSupport.h"
#include "app/workspace/ComposerText.h"
#include "app/workspace/EntrySearchIndex.h"
#include "app/workspace/QmlWorkspaceDialogs.h"
#include "app/workspace/SnackQueue.h"
#include "app/workspace/VaultMessageListModel.h"
#include "app/workspace/WorkspaceMessages.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace std::chrono_literals;

namespace nimbral::test {
namespace {

// --- The message list --------------------------------------------------------------------------

QList<bool> dayStarts(const VaultMessageListModel& model) {
    QList<bool> starts;
    for (int row = 0; row < model.rowCount(); ++row) {
        starts.append(model.index(row).data(VaultMessageListModel::StartsDayRole).toBool());
    }
    return starts;
}

TEST(VaultMessageListModelTest, EveryDayStartsWithAChipAboveItsNewestEntry) {
    VaultMessageListModel model;
    // Checks the model's indexes and signals at every change and aborts on the first
    // inconsistency, so setEntries() is tested even where no expectation follows.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // a and b are one minute apart but on either side of midnight: the chip depends on the
    // calendar day, not on the time between entries.
    const VaultEntry a = messageEntry("a", "main", "A", localTime("2025-03-07T00:00:00"));
    const VaultEntry b = messageEntry("b", "main", "B", localTime("2025-03-06T23:59:00"));
    const VaultEntry c = messageEntry("c", "main", "C", localTime("2025-03-06T08:00:00"));
    const VaultEntry d = messageEntry("d", "main", "D", localTime("2025-03-05T10:00:00"));
    model.setEntries({a, b, c, d});
    // c is on the same day as the row above it, so it is the only one without a chip.
    EXPECT_EQ(dayStarts(model), QList<bool>({true, true, false, true}));
    EXPECT_EQ(model.index(0).data(VaultMessageListModel::DayTextRole).toString(), "7 марта 2025");
    EXPECT_EQ(model.index(1).data(VaultMessageListModel::DayTextRole).toString(), "6 марта 2025");
    EXPECT_EQ(model.index(1).data(VaultMessageListModel::TimeTextRole).toString(), "23:59");

    // One day: a single chip at the top.
    model.setEntries({b, c});
    EXPECT_EQ(dayStarts(model), QList<bool>({true, false}));
}

TEST(VaultMessageListModelTest, OneChangedRowIsOneChangeNotAReset) {
    VaultMessageListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QList<VaultEntry> entries;
    for (int i = 0; i < 5; ++i) {
        // All five share one time and so one day. Only row 0 has a chip at first.
        entries.append(messageEntry(QString::number(i), "main", "E" + QString::number(i),
                                    localTime("2025-03-05T10:00:00"), {"line"}));
    }
    model.setEntries(entries);
    // The spies are attached after the first fill, so they count only the three updates below.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // Delete the middle one.
    QList<VaultEntry> fewer = entries;
    // Leaves the ids 0, 1, 3, 4.
    fewer.removeAt(2);
    model.setEntries(fewer);
    ASSERT_EQ(removed.count(), 1);
    // The arguments of rowsRemoved are parent, first and last: 2 and 2 mean exactly one row.
    EXPECT_EQ(removed[0][1].toInt(), 2);
    EXPECT_EQ(removed[0][2].toInt(), 2);
    EXPECT_EQ(inserted.count(), 0);

    // A new one on top.
    QList<VaultEntry> more = fewer;
    // Dated a day later than the rest, so it gets a chip of its own and the row below it keeps the
    // chip of 5 March.
    more.prepend(messageEntry("new", "main", "N", localTime("2025-03-06T10:00:00")));
    model.setEntries(more);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    // The old top row no longer starts the day list's first day.
    EXPECT_EQ(dayStarts(model), QList<bool>({true, true, false, false, false}));

    // An entry edited in place.
    QList<VaultEntry> edited = more;
    // The rows are now new, 0, 1, 3, 4, so index 3 is the entry with id 3.
    edited[3].title = "changed";
    // Drops the signals of the removal and the insertion, so that changed[0] below belongs to the
    // edit.
    changed.clear();
    model.setEntries(edited);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 3);
    EXPECT_EQ(resets.count(), 0);
    // The title comes first in the lines, followed by the field values.
    EXPECT_EQ(model.index(3).data(VaultMessageListModel::LinesRole).toStringList(),
              QStringList({"changed", "line"}));
}

// --- The search index ------------------------------------------------------------------------

TEST(EntrySearchIndexTest, ChangedRemovedAndNewEntriesAreSeenByTheNextSearch) {
    // One time for every entry: the index cannot tell an edited entry from the old one by its
    // date.
    const Timestamp t = localTime("2025-03-05T10:00:00");
    QList<VaultEntry> entries = {messageEntry("a", "main", "Почта", t, {"логин ivan"}),
                                 messageEntry("b", "main", "Банк", t, {"pin 1234"})};
    EntrySearchIndex index;
    index.update(entries);
    // The upper-case query finds the lower-case text of a field, not only titles.
    EXPECT_EQ(idsOf(index.matching("main", "IVAN")), QStringList({"a"}));

    // The same id with other text: the old text is gone, the new one found.
    entries[0] = messageEntry("a", "main", "Почта", t, {"логин petr"});
    // update() takes the whole list each time. Here id, title and time are unchanged and only a
    // field's text differs.
    index.update(entries);
    EXPECT_TRUE(index.matching("main", "ivan").isEmpty());
    EXPECT_EQ(idsOf(index.matching("main", "petr")), QStringList({"a"}));

    // Moved to another space, removed, added again.
    entries[1].space = "notes";
    // Only the space differs now; the entry must leave the results of the old space and appear in
    // the new one.
    index.update(entries);
    EXPECT_TRUE(index.matching("main", "1234").isEmpty());
    EXPECT_EQ(idsOf(index.matching("notes", "1234")), QStringList({"b"}));
    entries.removeAt(1);
    index.update(entries);
    EXPECT_TRUE(index.matching("notes", "").isEmpty());
    // The id b returns with another text, so nothing remembered from its first life may be found:
    // 9999 matches, 1234 does not.
    entries.append(messageEntry("b", "main", "Банк", t, {"pin 9999"}));
    index.update(entries);
    EXPECT_EQ(idsOf(index.matching("main", "9999")), QStringList({"b"}));
    EXPECT_TRUE(index.matching("main", "1234").isEmpty());
}

// --- Snacks ------------------------------------------------------------------------------------

TEST(SnackQueueTest, MessagesShowOneAfterAnotherInOrder) {
    SnackQueue queue(30ms);
    QStringList shown;
    QObject::connect(&queue, &SnackQueue::shown, [&](const QString& text) { shown.append(text); });
    queue.show("один");
    queue.show("два");
    queue.show("три");
    // The first message appears within show() itself. No event loop has run yet, so the other two
    // still wait, and waiting() leaves out the one on screen.
    EXPECT_EQ(shown, QStringList({"один"}));
    EXPECT_EQ(queue.text(), "один");
    EXPECT_EQ(queue.waiting(), 2);
    ASSERT_TRUE(eventually([&] { return !queue.showing(); }));
    EXPECT_EQ(shown, QStringList({"один", "два", "три"}));
}

TEST(SnackQueueTest, ARepeatOfTheLastMessageIsNotQueuedAgain) {
    // One hour keeps the first message on screen until dismiss() is called.
    SnackQueue queue(1h);
    QSignalSpy shown(&queue, &SnackQueue::shown);
    queue.show("сбой");
    queue.show("сбой");
    EXPECT_EQ(queue.waiting(), 0);
    queue.show("другое");
    queue.show("другое");
    // Queued although the same text is on screen: a repeat is judged against the last message
    // queued, here "другое", not against the visible one.
    queue.show("сбой");
    EXPECT_EQ(queue.waiting(), 2);
    // Each dismiss() brings up the next message: first "другое", then the second "сбой".
    queue.dismiss();
    queue.dismiss();
    EXPECT_EQ(queue.text(), "сбой");
    queue.dismiss();
    EXPECT_FALSE(queue.showing());
    // Five calls gave three messages; the two direct repeats were dropped.
    EXPECT_EQ(shown.count(), 3);
}

// --- The composer ------------------------------------------------------------------------------

TEST(ComposerTextTest, InsertingTextAtTheCaretOrOverTheSelection) {
    struct Case {
        const char* name;
        QString text;
        // start may lie after end for a backward selection, and -1 stands for no caret. One -1 is
        // enough to append.
        int start;
        int end;
        QString inserted;
        QString result;
        // Counted in UTF-16 units, as QString does. 🔑 takes two, so inserting it at 1 gives 3; ✅
        // takes one, so it gives 2.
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
        // Positions past the end are brought back to it: 5 to 9 in "ab" appends the x and puts the
        // caret at 3.
        const composer::TextEdit edit = composer::insertText(c.text, c.start, c.end, c.inserted);
        EXPECT_EQ(edit.text, c.result) << c.name;
        EXPECT_EQ(edit.caret, c.caret) << c.name;
    }
}

TEST(ComposerTextTest, OnlyCtrlEnterWithoutShiftAltOrMetaSends) {
    struct Case {
        int key;
        // Qt modifier flags combined. The keypad flag comes with the keypad's Enter and must not
        // stop it from sending.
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
    // Asserted, since the index 8 below needs the full list.
    ASSERT_EQ(emoji.size(), 16);
    EXPECT_EQ(emoji.first(), QString::fromUtf8("😀"));
    EXPECT_EQ(emoji[8], QString::fromUtf8("⭐"));
    EXPECT_EQ(emoji.last(), QString::fromUtf8("📎"));
    // The limits themselves belong to the wide layout: 600 shows the emoji, 520 is no longer
    // compact. Widths may be fractional.
    EXPECT_FALSE(composer::showsEmoji(599));
    EXPECT_TRUE(composer::showsEmoji(600));
    EXPECT_TRUE(composer::compactSpaceSwitch(519.5));
    EXPECT_FALSE(composer::compactSpaceSwitch(520));
}

// --- The editor's presenter --------------------------------------------------------------------

TEST(QmlWorkspaceDialogsTest, TheEditorRefusesAnEmptyTextUntilAValidOneIsSaved) {
    FakeClock clock(localTime("2025-03-05T09:00:00"));
    QmlWorkspaceDialogs dialogs([&] { return clock(); });
    const VaultEntry entry =
        messageEntry("e1", "notes", "Почта", localTime("2025-01-01T10:00:00"), {"Почта", "логин"});
    // The outer optional tells whether the task has ended, the inner one whether it gave an entry.
    std::optional<std::optional<VaultEntry>> result;
    // The coroutine uses the lambda's captures after it is suspended, so the lambda has to be a
    // named local that outlives it.
    const auto ask = [&]() -> QCoro::Task<> {
        QCoro::Task<std::optional<VaultEntry>> task = dialogs.editEntry(entry);
        result = co_await task;
    };
    // A QCoro task starts at once and runs to its first suspension, so the editor is already open
    // on the next line.
    QCoro::Task<> running = ask();
    EXPECT_TRUE(dialogs.editorOpen());
    // The title and the first field hold the same text, and the editor shows it once.
    EXPECT_EQ(dialogs.editorInitialText(), "Почта\nлогин");

    // Spaces and line breaks alone count as empty. The refusal leaves the editor open and the task
    // waiting.
    EXPECT_FALSE(dialogs.submitEditor("  \n "));
    EXPECT_EQ(dialogs.editorError(), QString::fromUtf16(workspacemessages::emptyMessage));
    EXPECT_TRUE(dialogs.editorOpen());
    EXPECT_FALSE(result);

    // Accepting the text resumes the waiting task within this call; no event loop runs before
    // result is read.
    EXPECT_TRUE(dialogs.submitEditor("Банк\nновый"));
    ASSERT_TRUE(result && *result);
    // The edit keeps the id and the space, and the first line becomes the title.
    EXPECT_EQ((*result)->id, "e1");
    EXPECT_EQ((*result)->space, "notes");
    EXPECT_EQ((*result)->title, "Банк");
    EXPECT_FALSE(dialogs.editorOpen());
    EXPECT_EQ(dialogs.editorError(), "");
}

TEST(QmlWorkspaceDialogsTest, DismissingOrDestroyingTheEditorGivesNoResult) {
    const VaultEntry entry = messageEntry("e1", "main", "A", localTime("2025-01-01T10:00:00"));
    std::optional<std::optional<VaultEntry>> result;
    auto dialogs = std::make_unique<QmlWorkspaceDialogs>();
    const auto ask = [&]() -> QCoro::Task<> {
        QCoro::Task<std::optional<VaultEntry>> task = dialogs->editEntry(entry);
        result = co_await task;
    };
    QCoro::Task<> first = ask();
    dialogs->dismissEditor();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);

    // Emptied so that the second round has to set it anew.
    result.reset();
    QCoro::Task<> second = ask();
    // The presenter goes while its editor is open. It has to end the task, or the coroutine would
    // stay suspended.
    dialogs.reset();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
}

// --- The clipboard -----------------------------------------------------------------------------

TEST(CopiedValueGuardTest, ClearsOnlyWhileTheClipboardStillHoldsTheCopiedValue) {
    FakeClipboard clipboard;
    {
        CopiedValueGuard guard(clipboard, 20ms);
        guard.copy("secret");
        // Stands for another program replacing the clipboard before the 20 ms are over.
        clipboard.content = "copied elsewhere since";
        ASSERT_TRUE(eventually([&] { return !guard.holdsCopiedValue(); }));
        EXPECT_EQ(clipboard.content, "copied elsewhere since");
        // The guard gave up its value without clearing what is not its own.
        EXPECT_EQ(clipboard.clears, 0);

        guard.copy("second");
        ASSERT_TRUE(eventually([&] { return clipboard.clears == 1; }));
        EXPECT_EQ(clipboard.content, "");
    }
    {
        // Quitting (the guard going) before the delay clears it too.
        CopiedValueGuard guard(clipboard, 1h);
        // The hour cannot have passed, so the clear counted below comes from the guard's
        // destructor.
        guard.copy("third");
    }
    // One clear for "second" and one for "third".
    EXPECT_EQ(clipboard.clears, 2);
    {
        CopiedValueGuard guard(clipboard, 1h);
        guard.copy("fourth");
        // The destructor compares too: foreign content survives the guard, and the count stays at
        // 2.
        clipboard.content = "mine";
    }
    EXPECT_EQ(clipboard.content, "mine");
    EXPECT_EQ(clipboard.clears, 2);
}

TEST(CopiedValueGuardTest, SecretFormatsForClipboardManagersAndWindowsHistory) {
    // The flag selects the Windows formats. Without it only the password manager hint is given.
    const auto others = secretClipboardFormats(false);
    ASSERT_EQ(others.size(), 1);
    EXPECT_EQ(others[0].first, "x-kde-passwordManagerHint");
    EXPECT_EQ(others[0].second, "secret");

    const auto windows = secretClipboardFormats(true);
    QStringList names;
    for (const auto& [name, bytes] : windows) {
        names.append(name);
        // Picks the two Can formats, which must carry four zero bytes. The value of the Exclude
        // format is not checked.
        if (name.contains("Can")) {
            EXPECT_EQ(bytes, QByteArray(4, '\0')) << name.toStdString();
        }
    }
    EXPECT_EQ(names,
              QStringList({"x-kde-passwordManagerHint",
                           "application/x-qt-windows-mime;value=\""
                           "ExcludeClipboardContentFromMonitorProcessing\"",
                           "application/x-qt-windows-mime;value=\"CanIncludeInClipboardHistory\"",
                           "application/x-qt-windows-mime;value=\"CanUploadToCloudClipboard\""}));
}

}  // namespace
}  // namespace nimbral::test
