// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>

namespace nimbral {

// Argon2id cost, as written into the bundle's "kdf" object and used for every derivation.
// libsodium's Argon2id always runs with one lane, so parallelism must stay 1.
struct Argon2idParams {
    std::uint32_t memoryKiB = 131072;
    std::uint32_t iterations = 3;
    std::uint32_t parallelism = 1;

    bool operator==(const Argon2idParams&) const = default;
};

// The crypto settings of the build. Tests pass cheaper Argon2id parameters.
struct ProductionCryptoConfig {
    Argon2idParams argon2idParams;
};

}  // namespace nimbral
