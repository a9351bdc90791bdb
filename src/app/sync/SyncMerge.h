// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/models/Vault.h"

namespace nimbral {

// Merges the cloud's version of the vault into the open one, entry by entry: the later updatedAt
// wins (the cloud's on a tie), entries and devices found on one side only are kept, and the
// result is sorted newest first. Nothing records deletions, so an entry deleted on one side
// comes back from the other. The other fields (createdAt) are the local vault's.
//
// A chat thread held by both sides is the exception: its messages are the union of both copies'
// messages, so that a message written on one device and one received on the other both stay
// (a sent message is sealed to the contact and can never be fetched back). Everything else of
// the thread comes from the copy the rule above picks. A pure function of its two arguments,
// safe to call off the UI thread.
Vault _mergeVaultsForSync(const Vault& local, const Vault& remote);

}  // namespace nimbral
