// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The biometric vault key package as read back from secure storage (which other programs of the
// user can write to).

#include "FuzzSupport.h"

#include "core/crypto/BiometricVaultKeyPackage.h"
#include "core/crypto/GuardedBytes.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/crypto/VaultCryptoExceptions.h"
#include "core/json/FormatException.h"

#include <QString>

#include <cstring>
#include <memory>

using namespace nimbral;

namespace {

std::shared_ptr<const SodiumLibrary> sodium;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sodium = SodiumLibrary::load();
    // The writer and the reader agree on a fixed key, or nothing found later means anything.
    GuardedBytes key(sodium, 32);
    {
        GuardedBytes::WriteAccess access = key.write();
        for (std::size_t i = 0; i < access.size(); ++i) {
            access.data()[i] = static_cast<unsigned char>(i * 7 + 1);
        }
    }
    const GuardedBytes back =
        biometricpackage::readVaultKey(sodium, biometricpackage::write(*sodium, key));
    fuzz::check(back.size() == key.size() &&
                    std::memcmp(back.read().data(), key.read().data(), key.size()) == 0,
                "a written package gives back another key");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    try {
        const GuardedBytes key = biometricpackage::readVaultKey(sodium, text);
        fuzz::check(key.size() == 32, "a package gives a vault key that is not 32 bytes");
    } catch (const SodiumVaultCryptoException&) {
    } catch (const FormatException&) {
    }
    return 0;
}
