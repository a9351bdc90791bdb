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

}  // namespace
}  // namespace nimbral::test
