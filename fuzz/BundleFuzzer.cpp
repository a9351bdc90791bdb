// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The encrypted bundle as stored on the device and on the sync service: whatever the reader
// accepts is written and read back unchanged.

#include "FuzzSupport.h"

#include "core/crypto/EncryptedVaultBundle.h"
#include "core/json/FormatException.h"

using namespace nimbral;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EncryptedVaultBundle bundle;
    try {
        bundle = EncryptedVaultBundle::fromJsonText(fuzz::bytes(data, size));
    } catch (const FormatException&) {
        return 0;
    }
    const QByteArray text = bundle.toJsonText();
    EncryptedVaultBundle again;
    try {
        again = EncryptedVaultBundle::fromJsonText(text);
    } catch (const FormatException&) {
        fuzz::check(false, "a bundle that was read is refused once written");
    }
    fuzz::check(again == bundle, "a bundle changes when written and read back");
    fuzz::check(again.toJsonText() == text, "a bundle is written differently the second time");
    return 0;
}
