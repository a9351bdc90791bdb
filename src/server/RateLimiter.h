#pragma once

#include "server/MicrosClock.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace nimbral::server {

// Token buckets (as a generic cell rate algorithm): each key allows `burst` attempts at once and
// one more per `interval`. Kept in memory per instance.
class RateLimiter {
public:
    RateLimiter(int burst, qint64 intervalMicros, MicrosClock clock);

    // Takes one attempt from every key's bucket, or none when any of them is empty; in that case
    // returns the seconds until all of them allow one again, else 0.
    qint64 acquire(const std::vector<std::string>& keys);
    // The seconds until every key allows one attempt again (0: they all do now), taking nothing.
    qint64 wait(const std::vector<std::string>& keys);
    // Takes one attempt from every key, whether it has one left or not.
    void take(const std::vector<std::string>& keys);

private:
    void prune(qint64 now);

    qint64 _interval;
    qint64 _tolerance;  // how far ahead of now a key's theoretical arrival time may run
    MicrosClock _clock;
    std::unordered_map<std::string, qint64> _arrival;
    unsigned _callsSincePrune = 0;
};

}  // namespace nimbral::server
