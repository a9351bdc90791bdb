// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/fakes/HeldAnswers.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>

namespace nimbral::test {

// Parks coroutines on a signal by operation name. pass() counts a call as waiting and suspends it;
// releaseAll() empties `held` first, so that woken calls leave their loop, then emits for one
// waiting operation per round and runs the event loop so that its calls can resume and lower the
// count.
void HeldAnswers::releaseAll() {
    held.clear();
    for (int round = 0; round < 1000; ++round) {
        bool anyWaiting = false;
        for (auto it = _waiting.cbegin(); it != _waiting.cend(); ++it) {
            if (it.value() > 0) {
                anyWaiting = true;
                Q_EMIT released(it.key());
                break;
            }
        }
        if (!anyWaiting) {
            return;
        }
        QCoreApplication::processEvents();
    }
}

QCoro::Task<> HeldAnswers::pass(QString operation) {
    if (!held.contains(operation)) {
        co_return;
    }
    ++_waiting[operation];
    // Each emission wakes the waiters of all operations, so one that was not named and is still
    // held has to await again.
    for (;;) {
        auto next = qCoro(this, &HeldAnswers::released);
        const QString releasedOperation = co_await std::move(next);
        if (releasedOperation == operation || !held.contains(operation)) {
            break;
        }
    }
    --_waiting[operation];
}

}  // namespace nimbral::test
