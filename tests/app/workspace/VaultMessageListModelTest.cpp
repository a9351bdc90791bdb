#include "WorkspaceTestSupport.h"
#include "app/workspace/VaultMessageListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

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

}  // namespace
}  // namespace nimbral::test
