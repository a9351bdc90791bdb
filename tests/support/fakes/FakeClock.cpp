#include "support/fakes/FakeClock.h"

namespace nimbral::test {

Timestamp FakeClock::operator()() {
    const Timestamp now = _next;
    _next = Timestamp::fromMicrosecondsSinceEpoch(now.microsecondsSinceEpoch() + 60'000'000, false);
    return now;
}

}  // namespace nimbral::test
