// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace nimbral {

// Runs f on Qt's thread pool and completes on the awaiting thread (which needs a running event
// loop) with f's result, or rethrows what f threw, with its type. The result is moved out rather
// than copied, so that a large buffer reaches the caller unshared.
template <typename F>
auto runOffThread(F f) -> QCoro::Task<std::invoke_result_t<F&>> {
    using Result = std::invoke_result_t<F&>;
    struct Outcome {
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    const QFuture<void> done = QtConcurrent::run([outcome, f = std::move(f)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                f();
            } else {
                outcome->value.emplace(f());
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
    });
    co_await done;
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<Result>) {
        co_return std::move(*outcome->value);
    }
}

}  // namespace nimbral
