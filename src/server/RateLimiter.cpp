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

}  // namespace nimbral::server
