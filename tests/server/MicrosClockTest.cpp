// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/MicrosClock.h"

#include <gtest/gtest.h>

namespace nimbral::server {
namespace {

TEST(MicrosClockTest, InstantsAreUtc) {
    EXPECT_EQ(isoUtc(1'741'944'413'589'000), "2025-03-14T09:26:53.589Z");
    EXPECT_EQ(isoUtc(1'741'944'413'589'793), "2025-03-14T09:26:53.589793Z");
    EXPECT_EQ(isoUtc(0), "1970-01-01T00:00:00.000Z");
}

}  // namespace
}  // namespace nimbral::server
