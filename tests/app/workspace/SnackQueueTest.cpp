// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "WorkspaceTestSupport.h"
#include "app/workspace/SnackQueue.h"

#include <QSignalSpy>

using namespace std::chrono_literals;

namespace nimbral::test {
namespace {

TEST(SnackQueueTest, MessagesShowOneAfterAnotherInOrder) {
    SnackQueue queue(30ms);
    QStringList shown;
    QObject::connect(&queue, &SnackQueue::shown, [&](const QString& text) { shown.append(text); });
    queue.show("один");
    queue.show("два");
    queue.show("три");
    EXPECT_EQ(shown, QStringList({"один"}));
    EXPECT_EQ(queue.text(), "один");
    EXPECT_EQ(queue.waiting(), 2);
    ASSERT_TRUE(eventually([&] { return !queue.showing(); }));
    EXPECT_EQ(shown, QStringList({"один", "два", "три"}));
}

TEST(SnackQueueTest, ARepeatOfTheLastMessageIsNotQueuedAgain) {
    SnackQueue queue(1h);
    QSignalSpy shown(&queue, &SnackQueue::shown);
    queue.show("сбой");
    queue.show("сбой");
    EXPECT_EQ(queue.waiting(), 0);
    queue.show("другое");
    queue.show("другое");
    queue.show("сбой");
    EXPECT_EQ(queue.waiting(), 2);
    queue.dismiss();
    queue.dismiss();
    EXPECT_EQ(queue.text(), "сбой");
    queue.dismiss();
    EXPECT_FALSE(queue.showing());
    EXPECT_EQ(shown.count(), 3);
}

// "Отменить" after a deletion: offered while its message shows, for its own duration; chosen, it
// runs once and the message goes; each such message is queued, even with the same text.
TEST(SnackQueueTest, AMessageWithAnActionOffersItWhileItShows) {
    SnackQueue queue(1h);
    int undone = 0;
    queue.show(
        "Запись удалена.", "Отменить", [&] { ++undone; }, 30ms);
    queue.show(
        "Запись удалена.", "Отменить", [&] { undone += 10; }, 1h);
    EXPECT_EQ(queue.actionText(), "Отменить");
    EXPECT_EQ(queue.waiting(), 1);
    // The first one's own, short duration ends it unchosen; the second shows with its action.
    ASSERT_TRUE(eventually([&] { return queue.waiting() == 0; }));
    EXPECT_EQ(undone, 0);
    EXPECT_EQ(queue.actionText(), "Отменить");
    queue.triggerAction();
    queue.triggerAction();
    EXPECT_EQ(undone, 10);
    EXPECT_FALSE(queue.showing());
    EXPECT_TRUE(queue.actionText().isEmpty());

    // A plain message offers nothing to choose.
    queue.show("Скопировано.");
    queue.triggerAction();
    EXPECT_TRUE(queue.actionText().isEmpty());
    EXPECT_EQ(undone, 10);
}

}  // namespace
}  // namespace nimbral::test
