// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/access/QmlAccessDialogs.h"

#include <QCoro/QCoroTask>
#include <QTimer>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

TEST(QmlAccessDialogs, RecoveryResultTrimsTheKeyOnlyAndDismissGivesNone) {
    QmlAccessDialogs dialogs;
    int requested = 0;
    QObject::connect(&dialogs, &QmlAccessDialogs::recoveryRequested, [&] {
        ++requested;
        QTimer::singleShot(0, &dialogs, [&] { dialogs.submitRecovery("  key \n", " new pass "); });
    });
    const auto submitted = QCoro::waitFor(dialogs.askRecovery());
    ASSERT_TRUE(submitted.has_value());
    EXPECT_EQ(*submitted, (RecoveryDialogResult{"key", " new pass "}));
    EXPECT_FALSE(dialogs.recoveryOpen());

    QObject::disconnect(&dialogs, &QmlAccessDialogs::recoveryRequested, nullptr, nullptr);
    QObject::connect(&dialogs, &QmlAccessDialogs::recoveryRequested, [&] {
        ++requested;
        QTimer::singleShot(0, &dialogs, [&] { dialogs.dismissRecovery(); });
    });
    EXPECT_EQ(QCoro::waitFor(dialogs.askRecovery()), std::nullopt);
    EXPECT_EQ(requested, 2);
    // Closing again when nothing is open changes nothing.
    dialogs.dismissRecovery();
    EXPECT_FALSE(dialogs.recoveryOpen());
}

}  // namespace
}  // namespace nimbral
