// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/auth/BiometricAuth.h"

#include <gtest/gtest.h>

#include <utility>

namespace nimbral {
namespace {

TEST(BiometricAvailabilityTest, ValuesKeepTheirOrderAndTextForm) {
    const std::pair<BiometricAvailability, const char*> values[] = {
        {BiometricAvailability::available, "BiometricAvailability.available"},
        {BiometricAvailability::unavailable, "BiometricAvailability.unavailable"},
        {BiometricAvailability::notEnrolled, "BiometricAvailability.notEnrolled"},
        {BiometricAvailability::lockedOut, "BiometricAvailability.lockedOut"},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(static_cast<int>(values[i].first), i);
        EXPECT_EQ(toString(values[i].first), QString::fromLatin1(values[i].second));
    }
}

}  // namespace
}  // namespace nimbral
