// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/RateLimiter.h"

#include <algorithm>
#include <utility>

namespace nimbral::server {

RateLimiter::RateLimiter(int burst, qint64 intervalMicros, MicrosClock clock)
    : _interval(intervalMicros),
      _tolerance(static_cast<qint64>(std::max(burst, 1) - 1) * intervalMicros),
      _clock(std::move(clock)) {}

qint64 RateLimiter::acquire(const std::vector<std::string>& keys) {
    const qint64 seconds = wait(keys);
    if (seconds == 0) {
        take(keys);
    }
    return seconds;
}

qint64 RateLimiter::wait(const std::vector<std::string>& keys) {
    const qint64 now = _clock();
    if (++_callsSincePrune >= 1024) {
        prune(now);
    }
    qint64 waitMicros = 0;
    for (const std::string& key : keys) {
        const auto it = _arrival.find(key);
        const qint64 arrival = it == _arrival.end() ? now : std::max(it->second, now);
        waitMicros = std::max(waitMicros, arrival - _tolerance - now);
    }
    return waitMicros > 0 ? std::max<qint64>(1, (waitMicros + 999'999) / 1'000'000) : 0;
}

void RateLimiter::take(const std::vector<std::string>& keys) {
    const qint64 now = _clock();
    for (const std::string& key : keys) {
        qint64& arrival = _arrival.try_emplace(key, now).first->second;
        arrival = std::max(arrival, now) + _interval;
    }
}

void RateLimiter::prune(qint64 now) {
    _callsSincePrune = 0;
    std::erase_if(_arrival, [now](const auto& item) { return item.second <= now; });
}

GrowingDelay::GrowingDelay(int freeFailures, qint64 firstDelayMicros, qint64 maxDelayMicros,
                           MicrosClock clock)
    : _freeFailures(std::max(freeFailures, 0)),
      _firstDelay(std::max<qint64>(firstDelayMicros, 1)),
      _maxDelay(std::max(maxDelayMicros, _firstDelay)),
      _clock(std::move(clock)) {}

qint64 GrowingDelay::delayAfter(int failures) const {
    if (failures < _freeFailures) {
        return 0;
    }
    qint64 delay = _firstDelay;
    for (int i = _freeFailures; i < failures && delay < _maxDelay; ++i) {
        delay *= 2;
    }
    return std::min(delay, _maxDelay);
}

qint64 GrowingDelay::acquire(const std::string& key) {
    const qint64 now = _clock();
    if (++_callsSincePrune >= 1024) {
        prune(now);
    }
    State& state = _states[key];
    if (state.failures > 0 && now - state.lastAttempt >= 2 * _maxDelay) {
        state = State();
    }
    if (now < state.nextAllowed) {
        return std::max<qint64>(1, (state.nextAllowed - now + 999'999) / 1'000'000);
    }
    ++state.failures;
    state.lastAttempt = now;
    state.nextAllowed = now + delayAfter(state.failures);
    return 0;
}

void GrowingDelay::refund(const std::string& key) {
    const auto it = _states.find(key);
    if (it != _states.end() && it->second.failures > 0) {
        --it->second.failures;
    }
}

void GrowingDelay::prune(qint64 now) {
    _callsSincePrune = 0;
    std::erase_if(_states, [this, now](const auto& item) {
        return now - item.second.lastAttempt >= 2 * _maxDelay;
    });
}

KnownAddresses::KnownAddresses(qint64 keepMicros, MicrosClock clock)
    : _keep(keepMicros), _clock(std::move(clock)) {}

bool KnownAddresses::contains(const std::string& key) {
    const auto it = _seen.find(key);
    return it != _seen.end() && _clock() - it->second < _keep;
}

void KnownAddresses::insert(const std::string& key) {
    const qint64 now = _clock();
    if (++_insertsSincePrune >= 1024) {
        _insertsSincePrune = 0;
        std::erase_if(_seen, [this, now](const auto& item) { return now - item.second >= _keep; });
    }
    _seen[key] = now;
}

}  // namespace nimbral::server
