// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CryptoTestSupport.h"
#include "core/crypto/GuardedBytes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace nimbral {
namespace {

TEST(GuardedBytesTest, HoldsBytesBehindScopedAccess) {
    const QByteArray plain = test::sodium()->randomBytes(32);
    GuardedBytes bytes = GuardedBytes::copyOf(test::sodium(), plain);
    EXPECT_EQ(bytes.size(), 32u);
    {
        const auto outer = bytes.read();
        const auto inner = bytes.read();  // readers nest
        EXPECT_EQ(inner.view(), plain);
        EXPECT_THROW(bytes.write(), std::logic_error);
    }
    {
        const auto out = bytes.write();
        std::memset(out.data(), 0x5A, out.size());
        EXPECT_THROW(bytes.read(), std::logic_error);
    }
    EXPECT_EQ(bytes.read().view(), QByteArray(32, 0x5A));
}

TEST(GuardedBytesTest, MovesAndClonesOwnership) {
    GuardedBytes original = GuardedBytes::random(test::sodium(), 32);
    const QByteArray content = original.read().view().toByteArray();
    const GuardedBytes clone = original.clone();
    GuardedBytes moved = std::move(original);
    EXPECT_TRUE(original.isEmpty());  // NOLINT(bugprone-use-after-move): moved-from is empty
    EXPECT_EQ(original.size(), 0u);
    EXPECT_THROW(original.read(), std::logic_error);
    EXPECT_EQ(moved.read().view(), content);
    EXPECT_EQ(clone.read().view(), content);

    moved = GuardedBytes::copyOf(test::sodium(), QByteArray("replacement"));
    EXPECT_EQ(moved.read().view(), QByteArray("replacement"));
    EXPECT_TRUE(GuardedBytes().clone().isEmpty());
}

TEST(GuardedBytesTest, ZeroSizedBufferIsUsable) {
    GuardedBytes empty(test::sodium(), 0);
    EXPECT_FALSE(empty.isEmpty());
    EXPECT_EQ(empty.read().view().size(), 0);
}

// The buffer is really closed between uses: touching it outside an access scope faults.
TEST(GuardedBytesDeathTest, NoAccessOutsideScope) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GuardedBytes bytes = GuardedBytes::random(test::sodium(), 32);
    const unsigned char* leaked = bytes.read().data();
    EXPECT_DEATH(
        {
            volatile unsigned char value = *leaked;
            (void)value;
        },
        "");
}

}  // namespace
}  // namespace nimbral
