// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "AppDevice.h"

#include "WorkspaceTestSupport.h"
#include "app/shell/QuillboxApp.h"
#include "core/storage/InMemorySecureKeyValueStore.h"
#include "core/storage/SecureVaultStorage.h"
#include "support/VaultTestData.h"
#include "support/fakes/FakeBiometricAuth.h"

namespace nimbral::test {

using std::chrono::milliseconds;

namespace {

// The device's view of a store that outlives it.
class SharedKeyValueStore : public SecureKeyValueStore {
public:
    explicit SharedKeyValueStore(std::shared_ptr<SecureKeyValueStore> store)
        : _store(std::move(store)) {}
    std::optional<QString> read(const QString& key) override { return _store->read(key); }
    void write(const QString& key, const QString& value) override { _store->write(key, value); }
    void remove(const QString& key) override { _store->remove(key); }
    bool containsKey(const QString& key) override { return _store->containsKey(key); }

private:
    std::shared_ptr<SecureKeyValueStore> _store;
};

}  // namespace

AppDevice::AppDevice(const QString& folder, const std::function<void(AppDurations&)>& adjust,
                     std::shared_ptr<SecureKeyValueStore> keyringBefore)
    : keyring(keyringBefore ? std::move(keyringBefore)
                            : std::make_shared<InMemorySecureKeyValueStore>()) {
    BootstrapOptions options;
    options.cryptoConfig = cheapCrypto();
    options.makeBiometricAuth = [] { return std::make_unique<FakeBiometricAuth>(); };
    const QString vaultFile = folder + QStringLiteral("/vault.json");
    options.makeStorage = [vaultFile](SecureKeyValueStore& store) {
        return std::make_unique<SecureVaultStorage>(store, vaultFile);
    };
    options.durations.localSaveDebounce = milliseconds(20);
    options.durations.snackDuration = milliseconds(5);
    // Edits stay unsent until a sync runs, so that the test decides when.
    options.durations.autoUploadDelay = std::chrono::hours(1);
    options.durations.firstSyncDelay = std::chrono::hours(1);
    options.durations.periodicCloudCheck = std::chrono::hours(1);
    if (adjust) {
        adjust(options.durations);
    }
    bootstrap = std::make_unique<QuillboxBootstrap>(std::make_unique<SharedKeyValueStore>(keyring),
                                                    std::move(options));
    bootstrap->start();
    EXPECT_TRUE(eventually([this] { return bootstrap->ready() && !gate().loading(); }));
    QObject::connect(&host(), &VaultWorkspaceHost::homeChanged, &host(), [this] {
        VaultWorkspace* current = host().workspace();
        if (current != nullptr && current != _listened) {
            _listened = current;
            QObject::connect(current->snacks(), &SnackQueue::shown, current,
                             [this](const QString& text) { snacks.append(text); });
        }
    });
}

AppDevice::~AppDevice() = default;

VaultSessionGate& AppDevice::gate() {
    return *bootstrap->app()->gate();
}

VaultWorkspaceHost& AppDevice::host() {
    return *bootstrap->app()->workspaceHost();
}

QmlSyncDialogs& AppDevice::dialogs() {
    return *bootstrap->app()->syncDialogs();
}

VaultWorkspace& AppDevice::workspace() {
    return *host().workspace();
}

SyncState& AppDevice::sync() {
    return *host().home()->sync();
}

::testing::AssertionResult AppDevice::saw(const QString& snack) {
    if (eventually([&] { return snacks.contains(snack); })) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "shown: " << snacks.join(" | ").toStdString();
}

}  // namespace nimbral::test
