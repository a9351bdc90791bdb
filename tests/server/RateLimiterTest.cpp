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

}  // namespace
}  // namespace nimbral::server
