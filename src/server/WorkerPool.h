// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace nimbral::server {

// A few threads beside the event loop for the steps that would otherwise hold up every
// connection: Argon2id, and reading or writing a whole vault. Small lookups stay on the loop's
// database connection; a whole vault goes through the worker's own (ThreadDatabases), since a
// connection belongs to the thread that opened it. A route hands the heavy step here and goes on
// when it is done, while the loop serves everyone else.
class WorkerPool {
public:
    // `threads` 0: as many as the machine has cores, at least 2 and at most 8.
    // `beforeEachJob`, when set, runs on the worker thread before each job (for tests).
    explicit WorkerPool(int threads, std::function<void()> beforeEachJob = {});
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threads() const { return _pool.maxThreadCount(); }

    // Runs `job` on a pool thread and resumes the caller on its own thread with the result, or
    // rethrows there what the job threw.
    template <typename Job>
    QCoro::Task<std::invoke_result_t<Job&>> run(Job job) {
        return runWith(std::move(job), _beforeEachJob);
    }
    // The same for a few statements that write to the database (which then waits for the disk
    // here, not on the event loop); `beforeEachJob` does not hold them.
    template <typename Job>
    QCoro::Task<std::invoke_result_t<Job&>> write(Job job) {
        return runWith(std::move(job), {});
    }

    // Runs `job` on a pool thread, then `done` with whether it returned (rather than threw) on
    // `receiver`'s thread, unless `receiver` is gone by then. For work nobody waits for; the
    // test hook `beforeEachJob` does not hold it.
    template <typename Job, typename Done>
    void post(QObject* receiver, Job job, Done done);

    // Blocks until every job handed over so far has finished.
    void waitForDone() const { _pool.waitForDone(); }

private:
    template <typename Job>
    QCoro::Task<std::invoke_result_t<Job&>> runWith(Job job, std::function<void()> before);

    // Lowers the calling pool thread's scheduling priority, once: when the cores are busy with
    // hashes, the event loop still gets them first, so that polls are answered at once.
    static void yieldToTheEventLoop();

    mutable QThreadPool _pool;
    std::function<void()> _beforeEachJob;
};

template <typename Job>
QCoro::Task<std::invoke_result_t<Job&>> WorkerPool::runWith(Job job, std::function<void()> before) {
    using Result = std::invoke_result_t<Job&>;
    // Futures copy their results: a shared pointer keeps a large result from being copied.
    struct Outcome {
        std::shared_ptr<Result> value;
        std::exception_ptr error;
    };
    QFuture<Outcome> future =
        QtConcurrent::run(&_pool, [job = std::move(job), before = std::move(before)]() mutable {
            Outcome outcome;
            try {
                yieldToTheEventLoop();
                if (before) {
                    before();
                }
                outcome.value = std::make_shared<Result>(job());
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        });
    Outcome outcome = co_await future;
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    co_return std::move(*outcome.value);
}

template <typename Job, typename Done>
void WorkerPool::post(QObject* receiver, Job job, Done done) {
    QFuture<bool> future = QtConcurrent::run(&_pool, [job = std::move(job)]() mutable {
        try {
            yieldToTheEventLoop();
            job();
            return true;
        } catch (...) {
            return false;
        }
    });
    (void)future.then(receiver, std::move(done));
}

}  // namespace nimbral::server
