// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <functional>

#include "app/common/AppDurations.h"
#include "app/shell/AppServices.h"
#include "core/crypto/ProductionCryptoConfig.h"

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

namespace nimbral {

class QuillboxApp;
class VaultCrypto;

// What the window program hands the bootstrap: the platform layers it set up.
struct BootstrapOptions {
    // The libsodium to load; the platform's default name in the app. A test names a library that
    // does not exist to run the app without crypto.
    QString sodiumLibraryName;
    ProductionCryptoConfig cryptoConfig;
    BiometricAuthFactory makeBiometricAuth;
    VaultStorageFactory makeStorage;
    // Runs on the worker just before libsodium is loaded; empty in the app. A test holds the load
    // here to look at the waiting frame without racing the worker.
    std::function<void()> beforeCryptoLoad;
    // What the desktop session reports; empty: nothing (tests that need it make a fake).
    SessionEventsFactory makeSessionEvents;
    // The app's timers; tests shorten them.
    AppDurations durations;
};

// The root of the UI. It holds the run's secure store, loads libsodium on the vault worker on its
// first display (once; later displays reuse the result) while the waiting frame is shown, then
// creates the services in order and the app frame. There is no way back to the waiting frame.
class QuillboxBootstrap : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the window program")
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(nimbral::QuillboxApp* app READ app NOTIFY readyChanged)
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    QuillboxBootstrap(std::unique_ptr<SecureKeyValueStore> store, BootstrapOptions options,
                      QObject* parent = nullptr);
    ~QuillboxBootstrap() override;

    bool ready() const { return _app != nullptr; }
    QuillboxApp* app() const { return _app.get(); }
    static QString title() { return QStringLiteral("Nimbral"); }

    // The bootstrap's first display: starts loading the crypto. Further calls change nothing.
    Q_INVOKABLE void start();

    // The crypto the run uses, once ready (SodiumVaultCrypto or UnavailableVaultCrypto).
    VaultCrypto* crypto() const { return _crypto.get(); }

Q_SIGNALS:
    void readyChanged();

private:
    QCoro::Task<> _startRuntime();

    std::unique_ptr<SecureKeyValueStore> _store;
    BootstrapOptions _options;
    std::shared_ptr<VaultCrypto> _crypto;
    std::unique_ptr<AppServices> _services;
    std::unique_ptr<QuillboxApp> _app;
    bool _started = false;
    // Declared last, destroyed first: it finishes the jobs already submitted while the services
    // they use still exist.
    std::unique_ptr<VaultWorker> _worker;
};

// Loads libsodium by name and gives the vault crypto over it, or UnavailableVaultCrypto when the
// library cannot be loaded or initialised. Never fails; nothing is shown or logged. Runs on the
// vault worker.
QCoro::Task<std::shared_ptr<VaultCrypto>> _loadProductionCrypto(
    VaultWorker& worker, QString libraryName, ProductionCryptoConfig config,
    std::function<void()> beforeLoad = {});

}  // namespace nimbral
