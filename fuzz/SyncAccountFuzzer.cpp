// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The sync account as read back from secure storage: whatever is accepted is written and read
// back unchanged.

#include "FuzzSupport.h"

#include "core/json/FormatException.h"
#include "core/json/JsonFields.h"
#include "core/sync/SyncAccount.h"

using namespace nimbral;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SyncAccount account;
    try {
        account = SyncAccount::fromJson(json::parse(fuzz::bytes(data, size)));
    } catch (const FormatException&) {
        return 0;
    }
    SyncAccount again;
    try {
        again = SyncAccount::fromJson(account.toJson());
    } catch (const FormatException&) {
        fuzz::check(false, "a sync account that was read is refused once written");
    }
    fuzz::check(again == account, "a sync account changes when written and read back");
    return 0;
}
