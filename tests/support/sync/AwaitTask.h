// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace nimbral::test {

namespace detail {

template <typename T>
struct TaskOutcome {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<TaskOutcome<T>> captureOutcome(QCoro::Task<T> task) {
    TaskOutcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            T value = co_await std::move(task);
            outcome.value.emplace(std::move(value));
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

}  // namespace detail

// Runs the event loop until the task ends, then gives its result or throws what it threw, with
// its type. (QCoro::waitFor alone never returns when the awaited task throws.)
template <typename T>
T awaitTask(QCoro::Task<T> task) {
    detail::TaskOutcome<T> outcome = QCoro::waitFor(detail::captureOutcome(std::move(task)));
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome.value);
    }
}

// The failure of type E that the task ended with, or none when it succeeded. A failure of
// another type is thrown on, so the test reports it.
template <typename E, typename T>
std::optional<E> failureOf(QCoro::Task<T> task) {
    try {
        awaitTask(std::move(task));
    } catch (const E& failure) {
        return failure;
    }
    return std::nullopt;
}

}  // namespace nimbral::test
