#pragma once

#include "core/models/Vault.h"

namespace nimbral {

// Merges the cloud's version of the vault into the open one, entry by entry: the later updatedAt
// wins (the cloud's on a tie), entries and devices found on one side only are kept, and the
// result is sorted newest first. Nothing records deletions, so an entry deleted on one side
// comes back from the other. The other fields (createdAt) are the local vault's.
Vault _mergeVaultsForSync(const Vault& local, const Vault& remote);

}  // namespace nimbral
