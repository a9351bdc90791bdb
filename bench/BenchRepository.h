// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/crypto/ProductionCryptoConfig.h"
#include "core/crypto/VaultCryptoFactory.h"
#include "core/storage/InMemorySecureKeyValueStore.h"
#include "core/storage/SecureVaultStorage.h"
#include "core/vault/VaultRepository.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace nimbral::bench {

inline const QString benchPassword = QStringLiteral("benchmark password");

// An empty vault created with benchPassword, its file in a temporary folder, and the repository
// over it as the vault worker uses it. Argon2id is cheap unless the cost is given.
struct BenchRepository {
    QTemporaryDir folder;
    QString file = folder.filePath(QStringLiteral("vault.json"));
    InMemorySecureKeyValueStore store;
    SecureVaultStorage storage{store, file};
    std::unique_ptr<VaultCrypto> crypto;
    std::unique_ptr<VaultRepository> repository;

    explicit BenchRepository(Argon2idParams argon2id = {
                                 .memoryKiB = 8192, .iterations = 1, .parallelism = 1}) {
        ProductionCryptoConfig config;
        config.argon2idParams = argon2id;
        crypto = makeVaultCrypto(config);
        repository = std::make_unique<VaultRepository>(storage, *crypto);
        repository->createEmptyVault(benchPassword, std::nullopt);
    }
};

}  // namespace nimbral::bench
