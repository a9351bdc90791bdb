#pragma once

#include "core/models/Timestamp.h"

#include <functional>

namespace nimbral {

// The source of "now" for everything that stamps records; tests pass their own.
using Clock = std::function<Timestamp()>;

}  // namespace nimbral
