#pragma once

#include "core/models/Vault.h"

namespace nimbral::bench {

// A vault of the given size that looks like a used one: passwords and notes with a title and a
// few lines each, some legacy fields, a handful of chat threads, times spread over two years.
// The same size always gives the same vault.
Vault sampleVault(int entries);

}  // namespace nimbral::bench
