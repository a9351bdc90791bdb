// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/settings/AutoLockStore.h"
#include "core/auth/BiometricAuth.h"
#include "core/crypto/VaultCrypto.h"
#include "core/session/SessionEvents.h"
#include "core/storage/SecureKeyValueStore.h"
#include "core/storage/VaultStorage.h"
#include "core/sync/HttpSyncApi.h"
#include "core/sync/SyncEndpoint.h"
#include "core/sync/SyncSessionStore.h"
#include "core/vault/AsyncVaultRepository.h"
#include "core/vault/VaultRepository.h"
#include "core/worker/VaultWorker.h"

#include <QNetworkAccessManager>
#include <QProcessEnvironment>

#include <functional>
#include <memory>

namespace nimbral {

// Makes the vault storage over the run's secure store: the app's keeps the bundle in the vault
// file of the data folder; tests keep it in memory.
using VaultStorageFactory = std::function<std::unique_ptr<VaultStorage>(SecureKeyValueStore&)>;
// Makes the biometric adapter: LocalBiometricAuth in the app, a stand-in in tests.
using BiometricAuthFactory = std::function<std::unique_ptr<BiometricAuth>()>;
// Makes what the desktop session reports (screen locked, sleep, session end): the platform's
// listener in the app; tests make their own or none (a source that reports nothing).
using SessionEventsFactory = std::function<std::unique_ptr<SessionEvents>()>;

// The long-lived services of one run, created once, in the order of the members below, after the
// crypto has loaded, and kept until the program ends. Every screen gets these same instances.
class AppServices {
public:
    AppServices(SecureKeyValueStore& store, VaultCrypto& crypto, VaultWorker& worker,
                const BiometricAuthFactory& makeBiometricAuth,
                const VaultStorageFactory& makeStorage,
                const SessionEventsFactory& makeSessionEvents = {})
        : _biometricAuth(makeBiometricAuth()),
          _storage(makeStorage(store)),
          _repository(*_storage, crypto),
          _asyncRepository(worker, _repository),
          _syncEndpoint(SyncServerAddress::parse(QProcessEnvironment::systemEnvironment().value(
              QString::fromLatin1(SyncServerAddress::environmentVariable)))),
          _syncApi(_network, _syncEndpoint),
          _syncSessionStore(store),
          _autoLockStore(worker, store),
          _sessionEvents(makeSessionEvents ? makeSessionEvents()
                                           : std::make_unique<SessionEvents>()),
          _store(store) {}

    BiometricAuth& biometricAuth() { return *_biometricAuth; }
    // Only on the vault worker; the UI thread uses asyncRepository().
    VaultRepository& repository() { return _repository; }
    AsyncVaultRepository& asyncRepository() { return _asyncRepository; }
    // The sync service's client, over one network manager, talking to the endpoint's address
    // (the environment's until the stored one is read, or a connect sets another).
    SyncApi& syncApi() { return _syncApi; }
    SyncEndpoint& syncEndpoint() { return _syncEndpoint; }
    SyncSessionStore& syncSessionStore() { return _syncSessionStore; }
    // The app's choice of automatic lock, beside its other settings in the secure store.
    AutoLockStore& autoLockStore() { return _autoLockStore; }
    SessionEvents& sessionEvents() { return *_sessionEvents; }
    // Only on the vault worker.
    SecureKeyValueStore& secureStore() { return _store; }

    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

private:
    std::unique_ptr<BiometricAuth> _biometricAuth;
    std::unique_ptr<VaultStorage> _storage;
    VaultRepository _repository;
    AsyncVaultRepository _asyncRepository;
    QNetworkAccessManager _network;
    SyncEndpoint _syncEndpoint;
    HttpSyncApi _syncApi;
    SyncSessionStore _syncSessionStore;
    SecureAutoLockStore _autoLockStore;
    std::unique_ptr<SessionEvents> _sessionEvents;
    SecureKeyValueStore& _store;
};

}  // namespace nimbral
