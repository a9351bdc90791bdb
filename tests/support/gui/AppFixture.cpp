// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/gui/AppFixture.h"

#include "app/access/VaultSessionGate.h"
#include "app/shell/AppQmlModules.h"
#include "app/shell/QuillboxApp.h"
#include "core/storage/InMemorySecureKeyValueStore.h"
#include "core/storage/SecureVaultStorage.h"
#include "support/fakes/FakeBiometricAuth.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>

namespace nimbral::test {

AppFixture::AppFixture() = default;

AppFixture::~AppFixture() {
    // As TearDown, for a test that never got there: the window goes before the bootstrap it shows.
    releaseCryptoLoad();
    closeWindow();
}

void AppFixture::startApp(const AppStart& start) {
    BootstrapOptions options;
    options.sodiumLibraryName = start.sodiumLibraryName;
    options.cryptoConfig.argon2idParams = {.memoryKiB = 8192, .iterations = 1, .parallelism = 1};
    options.makeBiometricAuth = [] { return std::make_unique<FakeBiometricAuth>(); };
    options.makeStorage = [vaultFile = start.vaultFile](SecureKeyValueStore& store) {
        return std::make_unique<SecureVaultStorage>(store, vaultFile);
    };
    _cryptoLoadGate = std::make_shared<std::binary_semaphore>(0);
    _cryptoLoadReleased = false;
    options.beforeCryptoLoad = [gate = _cryptoLoadGate] { gate->acquire(); };
    options.durations = start.durations;
    _bootstrap = std::make_unique<QuillboxBootstrap>(
        std::make_unique<InMemorySecureKeyValueStore>(), std::move(options));
    auto engine = std::make_unique<QQmlApplicationEngine>();
    addAppQmlModules(*engine);
    engine->setInitialProperties(
        {{QStringLiteral("bootstrap"), QVariant::fromValue(_bootstrap.get())}});
    engine->load(appMainQmlUrl());
    ASSERT_FALSE(engine->rootObjects().isEmpty());
    auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
    ASSERT_NE(window, nullptr);
    // The crypto loads on the worker; its result can only arrive through the event loop.
    _startedWithWaitingFrame = !_bootstrap->ready() &&
                               findVisibleItem(*window, "waitingIndicator") != nullptr &&
                               findVisibleItem(*window, "masterPasswordField") == nullptr;
    releaseCryptoLoad();
    present(std::move(engine), window, start.size);
}

void AppFixture::submitNewVault(const QString& masterPassword, const QString& recoveryKey) {
    enter(item(QStringLiteral("masterPasswordField")), masterPassword);
    enter(item(QStringLiteral("masterPasswordConfirmationField")), masterPassword);
    if (!recoveryKey.isEmpty()) {
        enter(item(QStringLiteral("recoveryKeyField")), recoveryKey);
    }
    tap(QStringLiteral("mainButton"));
    // The question comes at once, before anything is stored.
    if (bootstrap().app()->gate()->weakPasswordPrompt()->isOpen()) {
        ASSERT_TRUE(waitForPopup(window(), QStringLiteral("weakPasswordDialog"), true));
        tap(QStringLiteral("weakPasswordDialogConfirm"));
    }
}

void AppFixture::releaseCryptoLoad() {
    if (_cryptoLoadGate && !_cryptoLoadReleased) {
        _cryptoLoadReleased = true;
        _cryptoLoadGate->release();
    }
}

void AppFixture::stopApp() {
    releaseCryptoLoad();  // also when startApp stopped early
    closeWindow();
    _bootstrap.reset();
}

}  // namespace nimbral::test
