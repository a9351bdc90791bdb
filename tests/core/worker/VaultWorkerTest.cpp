// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/worker/VaultWorker.h"

#include "core/json/FormatException.h"

#include <QCoro/QCoroTask>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <semaphore>
#include <string>
#include <vector>

namespace nimbral {
namespace {

template <typename T>
T await(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

// What a task threw (a task cannot carry an exception_ptr as its value).
struct Failure {
    std::exception_ptr error;
};

// Awaits the task and gives back what it threw (nullptr when it did not throw).
QCoro::Task<Failure> failureOf(QCoro::Task<void> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        co_return Failure{std::current_exception()};
    }
    co_return Failure{};
}

TEST(VaultWorkerTest, RunsOperationsOneAtATimeInSubmissionOrderOnOneBackgroundThread) {
    VaultWorker worker;
    std::vector<int> order;
    std::atomic<int> running = 0;
    std::atomic<int> overlaps = 0;
    std::vector<Qt::HANDLE> threads;

    std::vector<QCoro::Task<int>> tasks;
    for (int i = 0; i < 50; ++i) {
        tasks.push_back(worker.run([&, i] {
            if (running.fetch_add(1) != 0) {
                ++overlaps;
            }
            QThread::yieldCurrentThread();
            order.push_back(i);
            threads.push_back(QThread::currentThreadId());
            running.fetch_sub(1);
            return i * i;
        }));
    }
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(await(std::move(tasks[i])), i * i);
    }

    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_EQ(overlaps, 0);
    for (Qt::HANDLE thread : threads) {
        EXPECT_EQ(thread, threads.front());
    }
    EXPECT_NE(threads.front(), QThread::currentThreadId());
}

TEST(VaultWorkerTest, UiEventLoopKeepsRunningWhileAnOperationBlocks) {
    VaultWorker worker;
    std::binary_semaphore release(0);
    std::atomic<bool> started = false;
    QCoro::Task<QString> blocking = worker.run([&] {
        started = true;
        release.acquire();
        return QStringLiteral("done");
    });

    // The timer on this thread can only tick while the job blocks if the loop stays free; it
    // releases the job itself after a few ticks.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (started && ++ticks == 3) {
            release.release();
        }
    });
    timer.start();

    EXPECT_EQ(await(std::move(blocking)), QStringLiteral("done"));
    EXPECT_GE(ticks, 3);
}

struct NotAStandardException {
    int code;
};

TEST(VaultWorkerTest, ExceptionsArriveOnTheAwaitingThreadWithTheirOriginalType) {
    VaultWorker worker;

    const std::exception_ptr format = await(failureOf(worker.run([] {
                                          throw FormatException("\"expiresAt\" is not a time");
                                      }))).error;
    EXPECT_THROW(std::rethrow_exception(format), FormatException);

    const std::exception_ptr range =
        await(failureOf(worker.run([]() -> void { throw std::out_of_range("index"); }))).error;
    try {
        std::rethrow_exception(range);
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "index");
    } catch (...) {
        ADD_FAILURE() << "wrong type";
    }

    const std::exception_ptr custom =
        await(failureOf(worker.run([]() -> void { throw NotAStandardException{7}; }))).error;
    try {
        std::rethrow_exception(custom);
    } catch (const NotAStandardException& e) {
        EXPECT_EQ(e.code, 7);
    } catch (...) {
        ADD_FAILURE() << "wrong type";
    }

    // A failed operation does not disturb the ones after it.
    EXPECT_EQ(await(worker.run([] { return 5; })), 5);
}

TEST(VaultWorkerTest, ResultsMayBeMoveOnly) {
    VaultWorker worker;
    std::unique_ptr<std::string> result =
        await(worker.run([] { return std::make_unique<std::string>("key"); }));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(*result, "key");
}

TEST(VaultWorkerTest, DestructionRunsEveryQueuedOperationFirst) {
    std::atomic<int> finished = 0;
    std::latch firstStarted(1);
    std::vector<QCoro::Task<int>> tasks;
    {
        VaultWorker worker;
        tasks.push_back(worker.run([&] {
            firstStarted.count_down();
            QThread::msleep(20);
            return ++finished;
        }));
        for (int i = 1; i < 10; ++i) {
            tasks.push_back(worker.run([&] { return ++finished; }));
        }
        firstStarted.wait();
    }
    EXPECT_EQ(finished, 10);
    // The tasks complete on this thread afterwards, with their results.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(await(std::move(tasks[i])), i + 1);
    }
}

TEST(VaultWorkerTest, TellsItsOwnThread) {
    VaultWorker worker;
    EXPECT_FALSE(worker.isWorkerThread());
    EXPECT_TRUE(await(worker.run([&] { return worker.isWorkerThread(); })));
}

}  // namespace
}  // namespace nimbral
