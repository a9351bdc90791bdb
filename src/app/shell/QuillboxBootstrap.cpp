// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/shell/QuillboxBootstrap.h"

#include "app/shell/QuillboxApp.h"
#include "core/auth/LocalBiometricAuth.h"
#include "core/crypto/UnavailableVaultCrypto.h"
#include "core/crypto/VaultCryptoFactory.h"

#include <QPointer>
#include <QQmlEngine>

namespace nimbral {

QCoro::Task<std::shared_ptr<VaultCrypto>> _loadProductionCrypto(VaultWorker& worker,
                                                                QString libraryName,
                                                                ProductionCryptoConfig config,
                                                                std::function<void()> beforeLoad) {
    try {
        // Made before the co_await: GCC 12 may destroy a co_await expression's temporaries twice.
        QCoro::Task<std::shared_ptr<VaultCrypto>> load =
            worker.run([libraryName, config, beforeLoad]() -> std::shared_ptr<VaultCrypto> {
                if (beforeLoad) {
                    beforeLoad();
                }
                return makeVaultCrypto(config, libraryName);
            });
        co_return co_await load;
    } catch (...) {
    }
    co_return std::make_shared<UnavailableVaultCrypto>();
}

QuillboxBootstrap::QuillboxBootstrap(std::unique_ptr<SecureKeyValueStore> store,
                                     BootstrapOptions options, QObject* parent)
    : QObject(parent),
      _store(std::move(store)),
      _options(std::move(options)),
      _worker(std::make_unique<VaultWorker>()) {
    if (_options.sodiumLibraryName.isEmpty()) {
        _options.sodiumLibraryName = SodiumLibrary::defaultName();
    }
    if (!_options.makeBiometricAuth) {
        _options.makeBiometricAuth = [] { return std::make_unique<LocalBiometricAuth>(); };
    }
}

QuillboxBootstrap::~QuillboxBootstrap() {
    // The gate goes first so that no flow starts another job, then the worker drains.
    _app.reset();
    _worker.reset();
}

void QuillboxBootstrap::start() {
    if (_started) {
        return;
    }
    _started = true;
    QCoro::Task<> run = _startRuntime();
    Q_UNUSED(run);
}

QCoro::Task<> QuillboxBootstrap::_startRuntime() {
    QPointer<QuillboxBootstrap> self(this);
    QCoro::Task<std::shared_ptr<VaultCrypto>> load = _loadProductionCrypto(
        *_worker, _options.sodiumLibraryName, _options.cryptoConfig, _options.beforeCryptoLoad);
    std::shared_ptr<VaultCrypto> crypto = co_await load;
    if (!self) {
        co_return;
    }
    _crypto = std::move(crypto);
    _services =
        std::make_unique<AppServices>(*_store, *_crypto, *_worker, _options.makeBiometricAuth,
                                      _options.makeStorage, _options.makeSessionEvents);
    _app = std::make_unique<QuillboxApp>(*_services, _options.durations);
    QQmlEngine::setObjectOwnership(_app.get(), QQmlEngine::CppOwnership);
    Q_EMIT readyChanged();
}

}  // namespace nimbral
