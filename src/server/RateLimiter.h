// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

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

// Wrong passwords per account, wherever they come from: `freeFailures` may come at once; then
// the account's next attempt waits `firstDelay`, and each further failure doubles the wait up to
// `maxDelay`. A delay and never a lock, so a stranger who keeps guessing holds the owner's new
// sign-ins back by `maxDelay` at most; a key is forgotten after twice that without an attempt.
class GrowingDelay {
public:
    GrowingDelay(int freeFailures, qint64 firstDelayMicros, qint64 maxDelayMicros,
                 MicrosClock clock);

    // The seconds until the key's next attempt (0: now). When 0, the attempt is counted as a
    // failure at once, so that attempts made while earlier ones are still checked are counted
    // too; `refund` takes it back for an attempt that succeeded.
    qint64 acquire(const std::string& key);
    void refund(const std::string& key);

private:
    struct State {
        int failures = 0;
        qint64 nextAllowed = 0;
        qint64 lastAttempt = 0;
    };
    qint64 delayAfter(int failures) const;
    void prune(qint64 now);

    int _freeFailures;
    qint64 _firstDelay;
    qint64 _maxDelay;
    MicrosClock _clock;
    std::unordered_map<std::string, State> _states;
    unsigned _callsSincePrune = 0;
};

// The pairs of an account and an address that signed in with the right password lately: there
// the owner is not held back by the account's growing delay (only by the limits per address).
class KnownAddresses {
public:
    KnownAddresses(qint64 keepMicros, MicrosClock clock);
    bool contains(const std::string& key);
    void insert(const std::string& key);

private:
    qint64 _keep;
    MicrosClock _clock;
    std::unordered_map<std::string, qint64> _seen;
    unsigned _insertsSincePrune = 0;
};

}  // namespace nimbral::server
