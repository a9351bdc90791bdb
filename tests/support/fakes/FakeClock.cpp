// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/fakes/FakeClock.h"

namespace nimbral::test {

Timestamp FakeClock::operator()() {
    const Timestamp now = _next;
    _next = Timestamp::fromMicrosecondsSinceEpoch(now.microsecondsSinceEpoch() + 60'000'000, false);
    return now;
}

}  // namespace nimbral::test
