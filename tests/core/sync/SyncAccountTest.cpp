// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/sync/SyncAccount.h"

#include <gtest/gtest.h>

namespace nimbral {
namespace {

TEST(SyncAccountTest, CopiesReplaceOnlyTheirPart) {
    const SyncAccount account{
        .email = QStringLiteral("anna@example.com"),
        .session =
            SyncSession{
                .userId = QStringLiteral("user-1"),
                .deviceId = QStringLiteral("device-7"),
                .token = QStringLiteral("token"),
                .expiresAt = Timestamp::parse(std::string_view("2025-03-14T09:26:53.589Z")),
                .vaultVersion = 12,
            },
    };
    const SyncSession bumped = account.session.copyWith(99);
    EXPECT_EQ(bumped.vaultVersion, 99);
    EXPECT_EQ(bumped.copyWith(12), account.session);

    const SyncAccount moved = account.copyWith(bumped);
    EXPECT_EQ(moved.email, account.email);
    EXPECT_EQ(moved.session, bumped);
}

}  // namespace
}  // namespace nimbral
