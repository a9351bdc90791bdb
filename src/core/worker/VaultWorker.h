// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFuture>
#include <QPromise>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

class QObject;
class QThread;

namespace nimbral {

// The vault worker stopped without running a job (only possible for a job submitted while the
// worker was being destroyed).
class VaultWorkerStoppedException : public std::logic_error {
public:
    VaultWorkerStoppedException()
        : std::logic_error("VaultWorkerStoppedException: the job was never run") {}
};

namespace detail {

// One submitted job: the callable, its outcome, and a future that finishes when it has run.
template <typename F, typename R>
class VaultWorkerJob {
public:
    explicit VaultWorkerJob(F f) : _function(std::move(f)) { _done.start(); }

    QFuture<void> done() { return _done.future(); }

    // On the worker thread.
    void execute() {
        try {
            if constexpr (std::is_void_v<R>) {
                std::invoke(*_function);
            } else {
                _result.emplace(std::invoke(*_function));
            }
        } catch (...) {
            _error = std::current_exception();
        }
        _ran = true;
        // Whatever the callable captured goes away on the worker thread, now.
        _function.reset();
        _done.finish();
    }

    // On the awaiting thread, after done() has finished.
    R takeResult() {
        if (_error) {
            std::rethrow_exception(_error);
        }
        if (!_ran) {
            throw VaultWorkerStoppedException();
        }
        if constexpr (!std::is_void_v<R>) {
            return std::move(*_result);
        }
    }

private:
    std::optional<F> _function;
    QPromise<void> _done;
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> _result{};
    std::exception_ptr _error;
    bool _ran = false;
};

}  // namespace detail

// The one serial worker of the vault core. It owns a background thread that runs the submitted
// operations one at a time, in the order they were submitted, so that the core's classes (not
// thread-safe) behave as if everything ran on one thread while the UI thread stays responsive.
//
//     const Vault vault = co_await worker.run([&repository, password] {
//         return repository.unlockWithMasterPassword(password);
//     });
//
// run() submits at once, when it is called, and the returned task completes on the awaiting
// thread (which needs a running event loop) with the operation's result, or rethrows the
// exception the operation threw, with its original type. The operation's captures are released
// on the worker thread.
//
// Destroying the worker first runs every operation already submitted, then stops the thread;
// their tasks still complete. Submitting from several threads at once is not supported: the UI
// thread submits.
class VaultWorker {
public:
    VaultWorker();
    ~VaultWorker();

    VaultWorker(const VaultWorker&) = delete;
    VaultWorker& operator=(const VaultWorker&) = delete;

    template <typename F>
    auto run(F f) -> QCoro::Task<std::invoke_result_t<F&>> {
        using Result = std::invoke_result_t<F&>;
        static_assert(!std::is_reference_v<Result>,
                      "a worker operation returns a value: references would dangle");
        auto job = std::make_shared<detail::VaultWorkerJob<F, Result>>(std::move(f));
        const QFuture<void> done = job->done();
        submit([job] { job->execute(); });
        co_await done;
        co_return job->takeResult();
    }

    // True when called on the worker's own thread.
    bool isWorkerThread() const;

private:
    void submit(std::function<void()> job);

    QThread* _thread;
    QObject* _context;
};

}  // namespace nimbral
