#pragma once

#include "core/crypto/VaultCrypto.h"
#include "core/storage/SecureKeyValueStore.h"
#include "core/storage/VaultStorage.h"
#include "core/sync/SyncSessionStore.h"
#include "core/vault/VaultRepository.h"
#include "core/worker/VaultWorker.h"

#include <functional>
#include <memory>

namespace nimbral {

// Makes the vault storage over the run's secure store: the app's keeps the bundle in the vault
// file of the data folder; tests keep it in memory or in a temporary folder.
using VaultStorageFactory = std::function<std::unique_ptr<VaultStorage>(SecureKeyValueStore&)>;

// The long-lived services of one run, created once, in this order, after the crypto has loaded,
// and kept until the program ends. Every screen gets these same instances.
//
// Still to come with their modules: the biometric adapter (LocalBiometricAuth, created first) and
// the sync client (HttpSyncApi with the service's base address, one HTTP client and the 20-second
// limit, created between the repository and the session store).
class AppServices {
public:
    AppServices(SecureKeyValueStore& store, VaultCrypto& crypto,
                const VaultStorageFactory& makeStorage)
        : _storage(makeStorage(store)), _repository(*_storage, crypto), _syncSessionStore(store) {}

    VaultRepository& repository() { return _repository; }
    SyncSessionStore& syncSessionStore() { return _syncSessionStore; }

    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

private:
    std::unique_ptr<VaultStorage> _storage;
    VaultRepository _repository;
    // The sync client goes here, before the session store.
    SyncSessionStore _syncSessionStore;
};

}  // namespace nimbral
