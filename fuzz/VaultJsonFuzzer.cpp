// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The decrypted vault JSON: whatever the reader accepts is written and read back unchanged.

#include "FuzzSupport.h"

#include "core/json/FormatException.h"
#include "core/models/Vault.h"

using namespace nimbral;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Vault vault;
    try {
        vault = Vault::fromJsonText(fuzz::bytes(data, size));
    } catch (const FormatException&) {
        return 0;
    }
    const QByteArray text = vault.toJsonText();
    Vault again;
    try {
        again = Vault::fromJsonText(text);
    } catch (const FormatException&) {
        fuzz::check(false, "a vault that was read is refused once written");
    }
    fuzz::check(again == vault, "a vault changes when written and read back");
    fuzz::check(again.toJsonText() == text, "a vault is written differently the second time");
    return 0;
}
