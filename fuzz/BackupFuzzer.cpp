// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A pasted or picked encrypted backup. What an import accepts is stored as the device's bundle,
// so the bundle reader must accept it too, unchanged.

#include "FuzzSupport.h"

#include "core/json/FormatException.h"
#include "core/vault/EncryptedBackup.h"
#include "core/vault/VaultRepositoryException.h"

using namespace nimbral;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EncryptedVaultBundle bundle;
    try {
        bundle = EncryptedBackup::read(fuzz::bytes(data, size));
    } catch (const VaultRepositoryException&) {
        return 0;
    } catch (const FormatException&) {
        return 0;
    }
    EncryptedVaultBundle stored;
    try {
        stored = EncryptedVaultBundle::fromJsonText(bundle.toJsonText());
    } catch (const FormatException&) {
        fuzz::check(false, "an imported backup is stored as a bundle that cannot be read");
    }
    fuzz::check(stored == bundle, "an imported backup changes when stored");
    return 0;
}
