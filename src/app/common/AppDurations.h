// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>

namespace nimbral {

// Every timer duration of the app, in one place. The defaults are the production values; tests
// pass shorter ones.
struct AppDurations {
    std::chrono::milliseconds localSaveDebounce{900};
    std::chrono::milliseconds autoUploadDelay{2000};
    std::chrono::milliseconds firstSyncDelay{8000};
    std::chrono::milliseconds periodicCloudCheck{180000};
    std::chrono::milliseconds chatSocketReconnect{3000};
    // The chat socket pings the service this often and gives it up when a pong takes longer than
    // the timeout: a connection dropped without a close is otherwise never noticed.
    std::chrono::milliseconds chatSocketPing{30000};
    std::chrono::milliseconds chatSocketPongTimeout{10000};
    std::chrono::milliseconds snackDuration{4000};
    std::chrono::milliseconds clipboardClear{30000};
    // How long a secret line of a message stays shown after its eye button was pressed.
    std::chrono::milliseconds secretReveal{30000};
    // The longest time between two readings of the clock for the one-time codes on screen (they
    // are read on the second, so a second; tests shorten it and move their own clock).
    std::chrono::milliseconds oneTimeCodeTick{1000};
    // How long "Отменить" is offered after an entry was deleted.
    std::chrono::milliseconds undoDeletion{8000};
    // How long reading or writing a file runs before the composer shows its progress.
    std::chrono::milliseconds fileProgressDelay{300};
    // The automatic lock's choices of time without input: "5 минут", "15 минут", "1 час".
    std::chrono::milliseconds autoLockShort{std::chrono::minutes(5)};
    std::chrono::milliseconds autoLockDefault{std::chrono::minutes(15)};
    std::chrono::milliseconds autoLockLong{std::chrono::hours(1)};
};

}  // namespace nimbral
