#include "host/PlatformLayers.h"

#include "core/crypto/SodiumLibrary.h"
#include "core/storage/PlatformSecureKeyValueStore.h"
#include "core/storage/SecureVaultStorage.h"

namespace nimbral::host {

PlatformLayers setUpPlatformLayers() {
    PlatformLayers layers;

    // Drops of files reach the window through Qt's own drag and drop; nothing to register.
    layers.setUpOrder << QStringLiteral("file drag and drop");

    auto store = std::make_unique<PlatformSecureKeyValueStore>();
    PlatformSecureKeyValueStore* platformStore = store.get();
    layers.secureStore = std::move(store);
    // The vault file lives in the data folder beside the platform store's items.
    layers.bootstrapOptions.makeStorage = [platformStore](SecureKeyValueStore&) {
        return std::make_unique<SecureVaultStorage>(
            SecureVaultStorage::forPlatformStore(*platformStore));
    };
    layers.setUpOrder << QStringLiteral("secure storage");

    // Local authentication is reached through the biometric adapter, made with the services.
    layers.setUpOrder << QStringLiteral("local authentication");

    layers.bootstrapOptions.sodiumLibraryName = SodiumLibrary::defaultName();
    layers.setUpOrder << QStringLiteral("libsodium provider");
    return layers;
}

}  // namespace nimbral::host
