// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/crypto/ProductionCryptoConfig.h"
#include "core/models/Vault.h"

#include <QStringList>

namespace nimbral::test {

// Argon2id cheap enough for tests that run the real core of a whole app (8 MiB, one pass).
inline ProductionCryptoConfig cheapCrypto() {
    ProductionCryptoConfig config;
    config.argon2idParams = {.memoryKiB = 8192, .iterations = 1, .parallelism = 1};
    return config;
}

// The titles of a vault's entries, in the order the vault keeps them.
inline QStringList titlesOf(const Vault& vault) {
    QStringList titles;
    for (const VaultEntry& entry : vault.entries) {
        titles.append(entry.title);
    }
    return titles;
}

}  // namespace nimbral::test
