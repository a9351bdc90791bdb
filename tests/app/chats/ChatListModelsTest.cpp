// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ChatsTestSupport.h"
#include "app/chats/ChatMessageListModel.h"
#include "app/chats/ChatThreadListModel.h"
#include "app/chats/ChatsPaneState.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

QVariant cell(const QAbstractItemModel& model, int row, int role) {
    return model.data(model.index(row, 0), role);
}

QStringList column(const QAbstractItemModel& model, int role) {
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row) {
        values.append(cell(model, row, role).toString());
    }
    return values;
}

using Thread = ChatThreadListModel;
using Message = ChatMessageListModel;

TEST(ChatThreadListModel, EachTileShowsTheContactAndTheLastMessageOrTheEmail) {
    ChatThreadListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QList<VaultEntry> threads = {
        // Messages out of order in the entry: the newest by send time is the last.
        chatThread("a", " анна ", "ann@example.org", "2025-03-06T08:00:00",
                   {{"ann", "позже\nвторая строка", "2025-03-06T07:05:00Z"},
                    {"me", "раньше", "2025-03-06T07:00:00Z"}}),
        chatThread("b", "", "bob@example.org", "2025-03-05T08:00:00"),
        chatThread("c", "😀 Смайл", "", "2025-03-04T08:00:00"),
        // A message field without text shows nothing and counts as no message.
        chatThread("d", "дима", "d@example.org", "2025-03-03T08:00:00", {{"me", "  ", ""}}),
    };
    model.setThreads(threads, "b");
    EXPECT_EQ(model.count(), 4);
    EXPECT_EQ(column(model, Thread::ThreadIdRole), QStringList({"a", "b", "c", "d"}));
    EXPECT_EQ(column(model, Thread::NameRole),
              QStringList({"анна", "bob@example.org", "😀 Смайл", "дима"}));
    EXPECT_EQ(column(model, Thread::InitialRole), QStringList({"А", "B", "😀", "Д"}));
    EXPECT_EQ(column(model, Thread::SubtitleRole),
              QStringList(
                  {"позже вторая строка", "bob@example.org", "email не указан", "d@example.org"}));
    EXPECT_EQ(column(model, Thread::HighlightedRole),
              QStringList({"false", "true", "false", "false"}));
    const QHash<int, QByteArray> roles = model.roleNames();
    EXPECT_EQ(roles.value(Thread::ThreadIdRole), "threadId");
    EXPECT_EQ(roles.value(Thread::HighlightedRole), "highlighted");
    EXPECT_EQ(Thread::ThreadIdRole, Qt::UserRole + 1);
}

TEST(ChatThreadListModel, TheSameThreadsChangeOnlyTheirRowsAndAnotherOrderResets) {
    ChatThreadListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const VaultEntry a = chatThread("a", "А", "a@x.org", "2025-03-06T08:00:00");
    const VaultEntry b = chatThread("b", "Б", "b@x.org", "2025-03-05T08:00:00");
    const VaultEntry c = chatThread("c", "В", "c@x.org", "2025-03-04T08:00:00");
    model.setThreads({a, b, c}, "a");
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy count(&model, &ChatThreadListModel::countChanged);

    // The highlight moves: two rows, the highlight alone.
    model.setThreads({a, b, c}, "c");
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>({Thread::HighlightedRole}));
    EXPECT_EQ(changed[1][0].toModelIndex().row(), 2);

    // One thread's content changes: that row, all its roles.
    changed.clear();
    const VaultEntry renamed = chatThread("b", "Борис", "b@x.org", "2025-03-05T08:00:00");
    model.setThreads({a, renamed, c}, "c");
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_TRUE(changed[0][2].value<QList<int>>().isEmpty());
    EXPECT_EQ(cell(model, 1, Thread::NameRole), "Борис");
    EXPECT_TRUE(reset.isEmpty());
    EXPECT_TRUE(count.isEmpty());

    // Reordered (a message moved a thread to the top), then one fewer.
    model.setThreads({c, a, renamed}, "c");
    EXPECT_EQ(reset.size(), 1);
    EXPECT_TRUE(count.isEmpty());
    EXPECT_EQ(column(model, Thread::ThreadIdRole), QStringList({"c", "a", "b"}));
    model.setThreads({c, a}, "");
    EXPECT_EQ(reset.size(), 2);
    EXPECT_EQ(count.size(), 1);
    EXPECT_EQ(column(model, Thread::HighlightedRole), QStringList({"false", "false"}));
}

TEST(ChatMessageListModel, NewestFirstWithMineAndTheLocalTime) {
    ChatMessageListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const VaultEntry thread = chatThread("a", "Анна", "a@x.org", "2025-03-06T08:00:00",
                                         {{"me", "в 23:30 UTC", "2025-03-05T23:30:00Z"},
                                          {"ann", "ответ", "2025-03-06T00:45:00+01:00"},
                                          {"me", "лето", "2025-07-01T21:59:00Z"}});
    model.setMessages("a", _chatMessagesFromEntry(thread));
    EXPECT_EQ(column(model, Message::TextRole), QStringList({"лето", "ответ", "в 23:30 UTC"}));
    EXPECT_EQ(column(model, Message::MineRole), QStringList({"true", "false", "true"}));
    // In Berlin: 23:30 UTC is 00:30 in winter, 21:59 UTC is 23:59 in summer; an offset of
    // +01:00 is the same instant as Berlin's winter time.
    EXPECT_EQ(column(model, Message::TimeTextRole), QStringList({"23:59", "00:45", "00:30"}));
    EXPECT_EQ(model.roleNames().value(Message::TimeTextRole), "timeText");
    EXPECT_EQ(Message::TextRole, Qt::UserRole + 1);
}

TEST(ChatMessageListModel, ANewMessageIsOneRowAtTheBottomAndAnotherThreadResets) {
    ChatMessageListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QList<StoredChatMessage> messages;
    for (int i = 0; i < 4; ++i) {
        messages.append({.sender = i % 2 ? "ann" : "me",
                         .text = QString::number(i),
                         .sentAt = localTime("2025-03-06T08:00:00")});
    }
    model.setMessages("a", messages);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    messages.append({.sender = "ann", .text = "4", .sentAt = localTime("2025-03-06T09:00:00")});
    model.setMessages("a", messages);
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 0);
    EXPECT_EQ(column(model, Message::TextRole), QStringList({"4", "3", "2", "1", "0"}));

    // The same list again changes nothing; a message gone from the middle is one removal.
    model.setMessages("a", messages);
    EXPECT_EQ(inserted.size(), 1);
    messages.removeAt(2);
    model.setMessages("a", messages);
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 2);
    EXPECT_EQ(column(model, Message::TextRole), QStringList({"4", "3", "1", "0"}));
    EXPECT_TRUE(reset.isEmpty());

    // Another thread with the same messages is another conversation.
    model.setMessages("b", messages);
    EXPECT_EQ(reset.size(), 1);
    model.setMessages("", {});
    EXPECT_EQ(model.count(), 0);
}

TEST(ChatsPaneLists, FollowTheVaultAndTheShownThread) {
    ChatsWorld world(vaultWith(
        {chatThread("a", "Анна", "a@x.org", "2025-03-06T08:00:00", {{"ann", "привет", ""}}),
         chatThread("b", "Боб", "b@x.org", "2025-03-05T08:00:00")}));
    auto pane = world.newPane(1000);
    QAbstractItemModelTester threads(pane->threads(),
                                     QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester messages(pane->messages(),
                                      QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(column(*pane->threads(), Thread::HighlightedRole), QStringList({"true", "false"}));
    EXPECT_EQ(column(*pane->messages(), Message::TextRole), QStringList({"привет"}));

    QSignalSpy inserted(pane->messages(), &QAbstractItemModel::rowsInserted);
    world.operations.now = [] { return localTime("2025-03-06T09:30:00"); };
    pane->composer()->setText("  и тебе  ");
    pane->send();
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(column(*pane->messages(), Message::TextRole), QStringList({"и тебе", "привет"}));
    EXPECT_EQ(cell(*pane->messages(), 0, Message::TimeTextRole), "09:30");
    EXPECT_EQ(cell(*pane->threads(), 0, Thread::SubtitleRole), "и тебе");

    pane->selectThread("b");
    EXPECT_EQ(column(*pane->threads(), Thread::HighlightedRole), QStringList({"false", "true"}));
    EXPECT_EQ(pane->messages()->count(), 0);
    // The narrow list alone highlights nothing.
    pane->back();
    pane->setPaneWidth(500);
    EXPECT_EQ(column(*pane->threads(), Thread::HighlightedRole), QStringList({"false", "false"}));
}

}  // namespace
}  // namespace nimbral::test
