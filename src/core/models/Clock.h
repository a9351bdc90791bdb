// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/models/Timestamp.h"

#include <functional>

namespace nimbral {

// Where the current time comes from. Everything that stamps a record takes one, so tests can
// hand in a clock they move themselves.
using Clock = std::function<Timestamp()>;

// The device's local time, as the vault's own times are written.
inline Clock localClock() {
    return &Timestamp::nowLocal;
}

}  // namespace nimbral
