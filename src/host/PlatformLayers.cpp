// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "host/PlatformLayers.h"

#include "core/auth/LocalBiometricAuth.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/session/PlatformSessionEvents.h"
#include "core/storage/PlatformSecureKeyValueStore.h"
#include "core/storage/SecureVaultStorage.h"

#include <QProcessEnvironment>

namespace nimbral::host {

PlatformLayers setUpPlatformLayers() {
    PlatformLayers layers;

    // Drops of files reach the window through Qt's own drag and drop; nothing to register.
    layers.setUpOrder << QStringLiteral("file drag and drop");

    // Decided now, so that an environment without a usable data folder stops the start with
    // its reason instead of failing later inside the running app.
    const QString vaultFile =
        SecureVaultStorage::vaultFilePath(QProcessEnvironment::systemEnvironment());
    auto store = std::make_unique<PlatformSecureKeyValueStore>();
    PlatformSecureKeyValueStore* platformStore = store.get();
    layers.secureStore = std::move(store);
    // The vault file lives in the data folder beside the platform store's items.
    layers.bootstrapOptions.makeStorage = [platformStore, vaultFile](SecureKeyValueStore&) {
        return std::make_unique<SecureVaultStorage>(*platformStore, vaultFile);
    };
    layers.setUpOrder << QStringLiteral("secure storage");

    // The biometric adapter itself is made with the other services, after the crypto has loaded.
    layers.bootstrapOptions.makeBiometricAuth = [] {
        return std::make_unique<LocalBiometricAuth>();
    };
    layers.setUpOrder << QStringLiteral("local authentication");

    // Screen lock, sleep and session end, for the automatic lock.
    layers.bootstrapOptions.makeSessionEvents = [] { return makePlatformSessionEvents(); };
    layers.setUpOrder << QStringLiteral("session events");

    layers.bootstrapOptions.sodiumLibraryName = SodiumLibrary::defaultName();
    layers.setUpOrder << QStringLiteral("libsodium provider");
    return layers;
}

}  // namespace nimbral::host
