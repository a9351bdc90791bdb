// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/models/Timestamp.h"

namespace nimbral::test {

// Local times that advance by one minute per reading, from a fixed start.
class FakeClock {
public:
    explicit FakeClock(Timestamp start) : _next(start) {}
    Timestamp operator()();
    void set(Timestamp next) { _next = next; }

private:
    Timestamp _next;
};

}  // namespace nimbral::test
