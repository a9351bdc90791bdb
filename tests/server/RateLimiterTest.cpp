// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/RateLimiter.h"

#include <gtest/gtest.h>

namespace nimbral::server {
namespace {

TEST(RateLimiterTest, AllowsABurstThenOnePerIntervalPerKey) {
    qint64 now = 1'000'000'000;
    RateLimiter limiter(3, 60'000'000, [&now] { return now; });
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(limiter.acquire({"address", "alice"}), 0) << i;
    }
    EXPECT_EQ(limiter.acquire({"address", "alice"}), 60);
    // A refused attempt takes nothing: another account from a fresh address is untouched,
    // while any request that shares an exhausted key is refused.
    EXPECT_GT(limiter.acquire({"other-address", "alice"}), 0);
    EXPECT_GT(limiter.acquire({"address", "bob"}), 0);
    EXPECT_EQ(limiter.acquire({"other-address", "bob"}), 0);

    now += 30'000'000;
    EXPECT_EQ(limiter.acquire({"address", "alice"}), 30);
    now += 30'000'000;
    EXPECT_EQ(limiter.acquire({"address", "alice"}), 0);
    EXPECT_GT(limiter.acquire({"address", "alice"}), 0);

    // After a long quiet time the whole burst is back.
    now += 3600LL * 1'000'000;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(limiter.acquire({"address", "alice"}), 0) << i;
    }
}

// Each step: the clock moved forward by `advanceSeconds`, then one attempt; `waitSeconds` is what
// the attempt is told (0: it goes through and counts as a failure).
TEST(RateLimiterTest, WrongPasswordsGrowADelayThatNeverBecomesALock) {
    struct Step {
        qint64 advanceSeconds;
        qint64 waitSeconds;
    };
    const std::vector<Step> steps = {
        {0, 0}, {0, 0}, {0, 0},  // three at once
        {0, 1},                  // then a second's wait,
        {1, 0}, {0, 2},          // doubled after each further failure ...
        {1, 1},                  // (a refused attempt does not add to it)
        {1, 0}, {0, 4}, {4, 0},
        {0, 8}, {8, 0}, {0, 8},  // ... up to the longest wait
        {8, 0}, {0, 8}, {24, 0},
        {0, 0}, {0, 0}, {0, 1},  // twice the longest without an attempt: forgotten
    };
    qint64 now = 1'000'000'000;
    GrowingDelay delay(3, 1'000'000, 8'000'000, [&now] { return now; });
    for (std::size_t i = 0; i < steps.size(); ++i) {
        now += steps[i].advanceSeconds * 1'000'000;
        EXPECT_EQ(delay.acquire("ann"), steps[i].waitSeconds) << "step " << i;
    }
    // Another account is untouched, and a right password takes its own attempt back.
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(delay.acquire("bob"), 0) << i;
        delay.refund("bob");
    }
}

}  // namespace
}  // namespace nimbral::server
