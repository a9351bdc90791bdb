// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "WorkspaceTestSupport.h"
#include "app/workspace/VaultMessageListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace nimbral::test {
namespace {

QList<bool> dayStarts(const VaultMessageListModel& model) {
    QList<bool> starts;
    for (int row = 0; row < model.rowCount(); ++row) {
        starts.append(model.index(row).data(VaultMessageListModel::StartsDayRole).toBool());
    }
    return starts;
}

TEST(VaultMessageListModelTest, EveryDayStartsWithAChipAboveItsNewestEntry) {
    VaultMessageListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const VaultEntry a = messageEntry("a", "main", "A", localTime("2025-03-07T00:00:00"));
    const VaultEntry b = messageEntry("b", "main", "B", localTime("2025-03-06T23:59:00"));
    const VaultEntry c = messageEntry("c", "main", "C", localTime("2025-03-06T08:00:00"));
    const VaultEntry d = messageEntry("d", "main", "D", localTime("2025-03-05T10:00:00"));
    model.setEntries({a, b, c, d});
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
        entries.append(messageEntry(QString::number(i), "main", "E" + QString::number(i),
                                    localTime("2025-03-05T10:00:00"), {"line"}));
    }
    model.setEntries(entries);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // Delete the middle one.
    QList<VaultEntry> fewer = entries;
    fewer.removeAt(2);
    model.setEntries(fewer);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 2);
    EXPECT_EQ(removed[0][2].toInt(), 2);
    EXPECT_EQ(inserted.count(), 0);

    // A new one on top.
    QList<VaultEntry> more = fewer;
    more.prepend(messageEntry("new", "main", "N", localTime("2025-03-06T10:00:00")));
    model.setEntries(more);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    // The old top row no longer starts the day list's first day.
    EXPECT_EQ(dayStarts(model), QList<bool>({true, true, false, false, false}));

    // An entry edited in place.
    QList<VaultEntry> edited = more;
    edited[3].title = "changed";
    changed.clear();
    model.setEntries(edited);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 3);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(model.index(3).data(VaultMessageListModel::LinesRole).toStringList(),
              QStringList({"changed", "line"}));
}

// What a view knows of the day chips: it reads a row when the row is inserted and again only
// when dataChanged names it (with no roles, or with StartsDayRole); anything else stays as read.
class DayChipView {
public:
    explicit DayChipView(const VaultMessageListModel& model)
        : _model(model), _starts(dayStarts(model)) {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                         [this](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row) {
                                 _starts.insert(row, read(row));
                             }
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                         [this](const QModelIndex&, int first, int last) {
                             _starts.remove(first, last - first + 1);
                         });
        QObject::connect(&model, &QAbstractItemModel::modelReset,
                         [this] { _starts = dayStarts(_model); });
        QObject::connect(
            &model, &QAbstractItemModel::dataChanged,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles) {
                if (!roles.isEmpty() && !roles.contains(VaultMessageListModel::StartsDayRole)) {
                    return;
                }
                for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
                    _starts[row] = read(row);
                    _told.append(row);
                }
            });
    }
    const QList<bool>& shown() const { return _starts; }
    // The rows dataChanged told about the chip since the last call.
    QList<int> takeTold() { return std::exchange(_told, {}); }

private:
    bool read(int row) const {
        return _model.index(row).data(VaultMessageListModel::StartsDayRole).toBool();
    }

    const VaultMessageListModel& _model;
    QList<bool> _starts;
    QList<int> _told;
};

// A change that moves a day boundary onto or off a row that itself stays is told to the view,
// so that no row keeps a chip it lost or misses one it gained.
TEST(VaultMessageListModelTest, ARowThatGainsOrLosesItsDayChipIsReported) {
    const VaultEntry march7 = messageEntry("a", "main", "A", localTime("2025-03-07T09:00:00"));
    const VaultEntry march6Late = messageEntry("b", "main", "B", localTime("2025-03-06T20:00:00"));
    const VaultEntry march6 = messageEntry("c", "main", "C", localTime("2025-03-06T08:00:00"));
    const VaultEntry march5 = messageEntry("d", "main", "D", localTime("2025-03-05T10:00:00"));
    VaultEntry march6EditedTo7 = march6Late;
    march6EditedTo7.updatedAt = localTime("2025-03-07T08:00:00");
    const VaultEntry newOnTop7 = messageEntry("n", "main", "N", localTime("2025-03-07T12:00:00"));

    struct Case {
        const char* name;
        QList<VaultEntry> before;
        QList<VaultEntry> after;
        QList<bool> chips;
        // The kept row whose chip changed, as a row of the new list.
        int rowToldAbout;
    };
    const Case cases[] = {
        {"an entry added on top the same day",
         {march7, march6Late},
         {newOnTop7, march7, march6Late},
         {true, false, true},
         1},
        {"the top entry of a day removed",
         {march7, march6Late, march6, march5},
         {march7, march6, march5},
         {true, true, true},
         1},
        {"an entry edited onto the day above",
         {march7, march6Late, march6, march5},
         {march7, march6EditedTo7, march6, march5},
         {true, false, true, true},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VaultMessageListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setEntries(c.before);
        DayChipView view(model);
        // A reset would refresh every chip, but it loses the view's place.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

        model.setEntries(c.after);
        EXPECT_EQ(dayStarts(model), c.chips);
        EXPECT_EQ(view.shown(), c.chips);
        EXPECT_TRUE(view.takeTold().contains(c.rowToldAbout));
        EXPECT_EQ(resets.count(), 0);
        EXPECT_EQ(model.entries(), c.after);
    }
}

// Searches within one list hand over positions: whatever subset follows whichever, the rows are
// the entries at those positions, reached by removals and insertions, never a reset.
TEST(VaultMessageListModelTest, RowsOfOneListFollowEachSearch) {
    QList<VaultEntry> entries;
    for (int i = 0; i < 8; ++i) {
        entries.append(messageEntry(QString::number(i), "main", "E" + QString::number(i),
                                    localTime("2025-03-05T10:00:00")));
    }
    VaultMessageListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    const QList<QList<qsizetype>> searches = {
        {0, 1, 2, 3, 4, 5, 6, 7}, {1, 3, 5, 7}, {1, 5, 7}, {1, 2, 5, 6, 7}, {}, {7}, {0, 7},
        {0, 1, 2, 3, 4, 5, 6, 7}};
    for (const QList<qsizetype>& rows : searches) {
        model.setRows(entries, rows);
        QList<VaultEntry> expected;
        for (const qsizetype row : rows) {
            expected.append(entries[row]);
        }
        EXPECT_EQ(model.entries(), expected);
        EXPECT_EQ(model.rowCount(), rows.size());
        for (int row = 0; row < model.rowCount(); ++row) {
            EXPECT_EQ(model.index(row).data(VaultMessageListModel::EntryIdRole).toString(),
                      expected[row].id);
        }
    }
    EXPECT_EQ(resets.count(), 0);
}

// A row is told about whenever what it shows changed, however the entry changed, and the model
// holds the new entry even when nothing it shows did (a file's bytes).
TEST(VaultMessageListModelTest, RowsShowEveryChangeOfTheirEntry) {
    VaultEntry base = messageEntry("b", "main", "B", localTime("2025-03-06T10:00:00"), {"line"});
    base.attachments = {{.id = "f", .name = "scan.pdf", .size = 3, .base64Data = "QUJD"}};
    const VaultEntry above = messageEntry("a", "main", "A", localTime("2025-03-07T10:00:00"));
    const VaultEntry below = messageEntry("c", "main", "C", localTime("2025-03-05T10:00:00"));
    struct Case {
        const char* name;
        std::function<void(VaultEntry&)> change;
        bool rowToldAbout;
    };
    const Case cases[] = {
        {"a later time", [](VaultEntry& e) { e.updatedAt = localTime("2025-03-06T11:00:00"); },
         true},
        {"a title at the same time", [](VaultEntry& e) { e.title = "B2"; }, true},
        {"a field at the same time", [](VaultEntry& e) { e.customFields[0].value = "x"; }, true},
        {"a file renamed at the same time", [](VaultEntry& e) { e.attachments[0].name = "x.pdf"; },
         true},
        {"a file added at the same time",
         [](VaultEntry& e) {
             e.attachments.append(VaultAttachment{.id = "g", .name = "more.txt"});
         },
         true},
        {"only a file's bytes", [](VaultEntry& e) { e.attachments[0].base64Data = "REVG"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VaultMessageListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setEntries({above, base, below});
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        VaultEntry edited = base;
        c.change(edited);
        model.setEntries({above, edited, below});
        QList<int> rows;
        for (const QList<QVariant>& signal : changed) {
            if (signal[2].value<QList<int>>().isEmpty()) {
                rows.append(signal[0].toModelIndex().row());
            }
        }
        EXPECT_EQ(rows.contains(1), c.rowToldAbout);
        EXPECT_FALSE(rows.contains(0));
        EXPECT_EQ(model.entries()[1], edited);
        EXPECT_EQ(model.index(1).data(VaultMessageListModel::AttachmentsRole).toList().size(),
                  edited.attachments.size());
    }
}

// What a view shows of each row, kept up to date only by the model's signals: a row is read when
// it is inserted, and again when dataChanged names it.
class RowView {
public:
    explicit RowView(const VaultMessageListModel& model) : _model(model) {
        for (int row = 0; row < model.rowCount(); ++row) {
            _rows.append(read(row));
        }
        QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                         [this](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row) {
                                 _rows.insert(row, read(row));
                             }
                         });
        // Rows about to go still read as they were shown (a view may animate them away).
        QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved,
                         [this](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row) {
                                 if (read(row) != _rows[row]) {
                                     _changedBeforeRemoval.append(_rows[row]);
                                 }
                             }
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                         [this](const QModelIndex&, int first, int last) {
                             _rows.remove(first, last - first + 1);
                         });
        QObject::connect(
            &model, &QAbstractItemModel::dataChanged,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>&) {
                for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
                    _rows[row] = read(row);
                }
            });
    }
    const QStringList& shown() const { return _rows; }
    const QStringList& changedBeforeRemoval() const { return _changedBeforeRemoval; }
    QStringList read() const {
        QStringList rows;
        for (int row = 0; row < _model.rowCount(); ++row) {
            rows.append(read(row));
        }
        return rows;
    }

private:
    QString read(int row) const {
        const QModelIndex index = _model.index(row);
        return index.data(VaultMessageListModel::EntryIdRole).toString() + " " +
               index.data(VaultMessageListModel::LinesRole).toStringList().join('|') + " " +
               index.data(VaultMessageListModel::TimeTextRole).toString() +
               (index.data(VaultMessageListModel::StartsDayRole).toBool() ? " chip" : "");
    }

    const VaultMessageListModel& _model;
    QStringList _rows;
    QStringList _changedBeforeRemoval;
};

// The rows of the main space, newest first, as positions in entries.
QList<qsizetype> mainRowsNewestFirst(const QList<VaultEntry>& entries) {
    QList<qsizetype> rows;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].space == "main") {
            rows.append(i);
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [&](qsizetype a, qsizetype b) {
        return entries[a].updatedAt.microsecondsSinceEpoch() >
               entries[b].updatedAt.microsecondsSinceEpoch();
    });
    return rows;
}

// One entry changed where the list is (as the workspace saves an edit, a new entry or a deletion):
// the model compares no entries, yet a view that follows its signals shows what the model shows,
// which is what a model given the new list from scratch shows.
TEST(VaultMessageListModelTest, OneEntryChangedInPlaceReachesTheView) {
    const QList<VaultEntry> base = {
        messageEntry("a", "main", "A", localTime("2025-03-07T09:00:00")),
        messageEntry("b", "main", "B", localTime("2025-03-06T20:00:00")),
        messageEntry("c", "main", "C", localTime("2025-03-06T08:00:00")),
        messageEntry("d", "main", "D", localTime("2025-03-05T10:00:00")),
        messageEntry("e", "notes", "E", localTime("2025-03-05T09:00:00")),
    };
    struct Case {
        const char* name;
        qsizetype position;
        // None: the entry at position is removed.
        std::optional<VaultEntry> entry;
    };
    const Case cases[] = {
        {"new text at the same time", 2, edited(base[2], [](VaultEntry& e) { e.title = "C2"; })},
        {"the top entry's text", 0, edited(base[0], [](VaultEntry& e) { e.title = "A2"; })},
        {"edited now, to the top", 3,
         edited(base[3], [](VaultEntry& e) { e.updatedAt = localTime("2025-03-08T10:00:00"); })},
        {"a later time on the day above", 2,
         edited(base[2], [](VaultEntry& e) { e.updatedAt = localTime("2025-03-07T08:00:00"); })},
        {"moved to another space", 1, edited(base[1], [](VaultEntry& e) { e.space = "notes"; })},
        {"an entry of another space", 4, edited(base[4], [](VaultEntry& e) { e.title = "E2"; })},
        {"a new entry on top", 5, messageEntry("n", "main", "N", localTime("2025-03-07T12:00:00"))},
        {"a new entry in another space", 5,
         messageEntry("n", "notes", "N", localTime("2025-03-07T12:00:00"))},
        {"the top entry removed", 0, std::nullopt},
        {"a day's last entry removed", 3, std::nullopt},
        {"an entry between others removed", 1, std::nullopt},
        {"an entry of another space removed", 4, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VaultMessageListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        QList<VaultEntry> entries = base;
        model.setRows(entries, mainRowsNewestFirst(entries));
        RowView view(model);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

        std::optional<VaultEntry> before;
        if (c.position < entries.size()) {
            before = entries[c.position];
        }
        model.releaseEntries();
        if (!c.entry) {
            entries.removeAt(c.position);
        } else if (c.position < entries.size()) {
            entries[c.position] = *c.entry;
        } else {
            entries.append(*c.entry);
        }
        model.setRowsAfter({.position = c.position, .removed = !c.entry, .before = before}, entries,
                           mainRowsNewestFirst(entries));

        VaultMessageListModel fresh;
        fresh.setRows(entries, mainRowsNewestFirst(entries));
        EXPECT_EQ(view.shown(), RowView(fresh).read());
        EXPECT_EQ(view.read(), view.shown());
        EXPECT_EQ(view.changedBeforeRemoval(), QStringList());
        EXPECT_EQ(model.entries(), fresh.entries());
        EXPECT_EQ(resets.count(), 0);
    }
}

// --- Lines by their parts, and secrets shown on request ----------------------------------------

QVariantMap lineItem(const VaultMessageListModel& model, int row, int line) {
    return model.index(row).data(VaultMessageListModel::LineItemsRole).toList().value(line).toMap();
}

QStringList shownTexts(const VaultMessageListModel& model, int row) {
    QStringList shown;
    for (const QVariant& item :
         model.index(row).data(VaultMessageListModel::LineItemsRole).toList()) {
        shown.append(item.toMap().value("shownText").toString());
    }
    return shown;
}

TEST(VaultMessageListModelTest, EachLineTellsItsLabelValueAndWhatItShowsAndCopies) {
    VaultMessageListModel model;
    model.setEntries({messageEntry("a", "main", "Банк", localTime("2025-03-05T10:00:00"),
                                   {"Банк", "логин: ivan", "PIN-код: 4321", "ключ: a: b",
                                    "пароль:123", "пароль от почты: x"})});
    struct Case {
        int line;
        QString label;
        QString value;
        bool secret;
        QString shownText;
        QString copyText;
    };
    const Case cases[] = {
        {0, "", "", false, "Банк", "Банк"},
        {1, "логин", "ivan", false, "логин: ivan", "ivan"},
        {2, "PIN-код", "4321", true, "PIN-код: ••••••••", "4321"},
        {3, "ключ", "a: b", true, "ключ: ••••••••", "a: b"},
        // Not "<label>: <value>": copied and shown whole.
        {4, "", "", false, "пароль:123", "пароль:123"},
        // A label that is no secret word: its value shows.
        {5, "пароль от почты", "x", false, "пароль от почты: x", "x"},
    };
    const QStringList lines = model.index(0).data(VaultMessageListModel::LinesRole).toStringList();
    ASSERT_EQ(model.index(0).data(VaultMessageListModel::LineItemsRole).toList().size(),
              lines.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const QVariantMap item = lineItem(model, 0, c.line);
        EXPECT_EQ(item.value("text").toString(), lines[c.line]);
        EXPECT_EQ(item.value("label").toString(), c.label);
        EXPECT_EQ(item.value("value").toString(), c.value);
        EXPECT_EQ(item.value("labeled").toBool(), !c.label.isEmpty());
        EXPECT_EQ(item.value("secret").toBool(), c.secret);
        EXPECT_FALSE(item.value("revealed").toBool());
        EXPECT_EQ(item.value("shownText").toString(), c.shownText);
        EXPECT_EQ(item.value("copyText").toString(), c.copyText);
    }
    EXPECT_EQ(model.roleNames().value(VaultMessageListModel::LineItemsRole), "lineItems");
}

TEST(VaultMessageListModelTest, ASecretShowsOnRequestUntilItsTimeIsUpOrItIsHidden) {
    VaultMessageListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRevealDuration(std::chrono::milliseconds(40));
    const QList<VaultEntry> entries = {
        messageEntry("a", "main", "A", localTime("2025-03-06T10:00:00"),
                     {"A", "pin: 1111", "пароль: P-a"}),
        messageEntry("b", "main", "B", localTime("2025-03-05T10:00:00"), {"B", "token: T-b"}),
    };
    model.setEntries(entries);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    model.setLineRevealed(0, 2, true);
    EXPECT_EQ(shownTexts(model, 0), QStringList({"A", "pin: ••••••••", "пароль: P-a"}));
    EXPECT_TRUE(lineItem(model, 0, 2).value("revealed").toBool());
    EXPECT_EQ(shownTexts(model, 1), QStringList({"B", "token: ••••••••"}));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(changed[0][2].value<QList<int>>(),
              QList<int>({VaultMessageListModel::LineItemsRole}));

    // Lines without a secret and places outside the list change nothing.
    model.setLineRevealed(0, 0, true);
    model.setLineRevealed(0, 3, true);
    model.setLineRevealed(2, 0, true);
    model.setLineRevealed(-1, 1, true);
    EXPECT_EQ(changed.count(), 1);

    // Hidden again on request, once.
    model.setLineRevealed(0, 2, false);
    model.setLineRevealed(0, 2, false);
    EXPECT_EQ(shownTexts(model, 0), QStringList({"A", "pin: ••••••••", "пароль: ••••••••"}));
    EXPECT_EQ(changed.count(), 2);

    // And on its own after the (shortened) time, each line on its own.
    model.setLineRevealed(1, 1, true);
    model.setLineRevealed(0, 1, true);
    EXPECT_EQ(shownTexts(model, 1), QStringList({"B", "token: T-b"}));
    EXPECT_EQ(shownTexts(model, 0), QStringList({"A", "pin: 1111", "пароль: ••••••••"}));
    ASSERT_TRUE(eventually([&] { return !lineItem(model, 1, 1).value("revealed").toBool(); }));
    ASSERT_TRUE(eventually([&] { return !lineItem(model, 0, 1).value("revealed").toBool(); }));
    EXPECT_EQ(shownTexts(model, 1), QStringList({"B", "token: ••••••••"}));
    EXPECT_EQ(changed.count(), 6);
}

TEST(VaultMessageListModelTest, ShownSecretsHideWhenAskedAndWhenTheirLineChanges) {
    VaultMessageListModel model;
    model.setRevealDuration(std::chrono::hours(1));
    const VaultEntry a = messageEntry("a", "main", "A", localTime("2025-03-06T10:00:00"),
                                      {"A", "pin: 1111", "cvv: 123"});
    const VaultEntry b =
        messageEntry("b", "main", "B", localTime("2025-03-05T10:00:00"), {"B", "key: K"});
    model.setEntries({a, b});
    model.setLineRevealed(0, 1, true);
    model.setLineRevealed(0, 2, true);
    model.setLineRevealed(1, 1, true);

    // A line whose text changed is another one: it shows masked; the unchanged one stays shown.
    model.setEntries({edited(a, [](VaultEntry& e) { e.customFields[1].value = "pin: 2222"; }), b});
    EXPECT_EQ(shownTexts(model, 0), QStringList({"A", "pin: ••••••••", "cvv: 123"}));
    // A search that moves the rows keeps what each line shows.
    model.setEntries({b});
    EXPECT_EQ(shownTexts(model, 0), QStringList({"B", "key: K"}));

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.hideSecrets();
    EXPECT_EQ(shownTexts(model, 0), QStringList({"B", "key: ••••••••"}));
    EXPECT_EQ(changed.count(), 1);
    model.hideSecrets();
    EXPECT_EQ(changed.count(), 1);
}

// --- Lines holding a one-time code key --------------------------------------------------------

TEST(VaultMessageListModelTest, OneTimeCodeKeysAreSecretsThatShowOnRequest) {
    VaultMessageListModel model;
    const QString key = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
    const QString uri = "otpauth://totp/ACME:bob?secret=" + key;
    model.setEntries({messageEntry(
        "a", "main", "ACME", localTime("2025-03-05T10:00:00"),
        {"ACME", "totp: " + key, uri, "Google: " + uri, "otp: hello", "2fa: " + key + "1"})});
    struct Case {
        int line;
        bool oneTimeCode;
        bool secret;
        QString shownText;
    };
    const Case cases[] = {
        {0, false, false, "ACME"},
        {1, true, true, "totp: ••••••••"},
        // A bare URI has no label to show beside the mask.
        {2, true, true, "••••••••"},
        {3, true, true, "Google: ••••••••"},
        // Keys that do not read are ordinary lines.
        {4, false, false, "otp: hello"},
        {5, false, false, "2fa: " + key + "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const QVariantMap item = lineItem(model, 0, c.line);
        EXPECT_EQ(item.value("oneTimeCode").toBool(), c.oneTimeCode);
        EXPECT_EQ(item.value("secret").toBool(), c.secret);
        EXPECT_EQ(item.value("shownText").toString(), c.shownText);
    }

    // The eye shows the key like any secret; an ordinary line has none to show.
    model.setLineRevealed(0, 2, true);
    model.setLineRevealed(0, 4, true);
    EXPECT_EQ(shownTexts(model, 0), QStringList({"ACME", "totp: ••••••••", uri, "Google: ••••••••",
                                                 "otp: hello", "2fa: " + key + "1"}));
    model.hideSecrets();
    EXPECT_EQ(lineItem(model, 0, 2).value("shownText").toString(), "••••••••");
}

}  // namespace
}  // namespace nimbral::test
