// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QCoro/QCoroTask>

namespace nimbral {

// Starts a flow that nobody awaits. QCoro tasks start running when they are created and go on
// after their Task object is gone, so letting go of the task is enough; a flow started this way
// catches and reports its own failures, since nobody is there to receive them.
//
// Every awaited task is made in a statement of its own and then awaited as
// `co_await std::move(task)`: GCC 12 may destroy the temporaries of a co_await expression twice
// when the awaited coroutine throws. scripts/check-coroutines fails the build's checks on a
// co_await of a call.
template <typename T = void>
void detach(QCoro::Task<T> task) {
    Q_UNUSED(task);
}

}  // namespace nimbral
