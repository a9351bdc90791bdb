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
