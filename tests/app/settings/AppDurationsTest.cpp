// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The production value of every timer of the app. Tests everywhere else pass shorter durations,
// so a wrong default would slip through them; this is the one place that pins them down.
#include "app/common/AppDurations.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace nimbral {
namespace {

TEST(AppDurationsTest, TheDefaultsAreTheProductionValues) {
    struct Case {
        const char* name;
        std::chrono::milliseconds AppDurations::*field;
        std::chrono::milliseconds expected;
    };
    const Case cases[] = {
        {"local save debounce", &AppDurations::localSaveDebounce, 900ms},
        {"upload after a save", &AppDurations::autoUploadDelay, 2s},
        {"first pass after opening", &AppDurations::firstSyncDelay, 8s},
        {"periodic cloud check", &AppDurations::periodicCloudCheck, 180s},
        {"chat socket reconnect", &AppDurations::chatSocketReconnect, 3s},
        {"chat socket ping", &AppDurations::chatSocketPing, 30s},
        {"chat socket pong awaited", &AppDurations::chatSocketPongTimeout, 10s},
        {"snack message", &AppDurations::snackDuration, 4s},
        {"clipboard clearing", &AppDurations::clipboardClear, 30s},
        {"secret line shown", &AppDurations::secretReveal, 30s},
        {"one-time code clock read at least every", &AppDurations::oneTimeCodeTick, 1s},
        {"undo of a deletion offered", &AppDurations::undoDeletion, 8s},
        {"file progress shown after", &AppDurations::fileProgressDelay, 300ms},
        {"automatic lock: 5 минут", &AppDurations::autoLockShort, 5min},
        {"automatic lock: 15 минут", &AppDurations::autoLockDefault, 15min},
        {"automatic lock: 1 час", &AppDurations::autoLockLong, 1h},
    };
    // A duration added to the struct must get its row here.
    ASSERT_EQ(sizeof(AppDurations), std::size(cases) * sizeof(std::chrono::milliseconds))
        << "AppDurations holds a duration this table does not check";

    const AppDurations production;
    for (const Case& c : cases) {
        EXPECT_EQ(production.*c.field, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace nimbral
