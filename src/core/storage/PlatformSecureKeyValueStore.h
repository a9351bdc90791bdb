#pragma once

#include "core/storage/SecureKeyValueStore.h"

namespace nimbral {

// The operating system's secure storage through QtKeychain: Windows Credential Manager, macOS
// Keychain, the Secret Service on Linux. Values are stored as UTF-8 text under the service name
// "Nimbral". Every failure of the platform, including a session without any Secret Service,
// throws SecureStorageException; an absent key is not a failure.
//
// Calls block the calling thread until the platform answers and may be made from any thread
// except the store's own keychain thread; the app makes them on the serial vault worker.
class PlatformSecureKeyValueStore final : public SecureKeyValueStore {
public:
    static constexpr const char* serviceName = "Nimbral";

    PlatformSecureKeyValueStore();
    // Another service name keeps tests apart from the app's items.
    explicit PlatformSecureKeyValueStore(QString service);

    std::optional<QString> read(const QString& key) override;
    void write(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    bool containsKey(const QString& key) override;

private:
    QString _service;
};

}  // namespace nimbral
