// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/shell/QuillboxBootstrap.h"
#include "support/gui/WindowFixture.h"

#include <QSize>
#include <QString>

#include <memory>
#include <semaphore>

namespace nimbral::test {

// How AppFixture starts the app.
struct AppStart {
    // The libsodium to load; empty: the platform's default. A name that does not exist runs the
    // app without crypto.
    QString sodiumLibraryName;
    // The vault file; empty: the bundle lives in the in-memory secure store.
    QString vaultFile;
    QSize size{1280, 800};
    // The app's timers; tests shorten the ones they wait for.
    AppDurations durations;
};

// The whole app as the window program starts it: the bootstrap with the real vault worker and
// crypto (cheap Argon2id), an in-memory secure store and a biometric fake, and the production
// Main.qml in its window.
class AppFixture : public WindowFixture {
protected:
    AppFixture();
    ~AppFixture() override;

    void startApp(const AppStart& start = {});
    // Ends the run as the program ends after its window closed: the window and the app go at
    // once; the vault worker finishes what was submitted before.
    void stopApp();
    void TearDown() override { stopApp(); }

    // Creates a vault as a user does on the access screen in create mode: the master password in
    // both fields, the recovery key if any, "Создать vault", and "yes" when a weak password is
    // asked about. Returns once the create has been asked for; it may still fail.
    void submitNewVault(const QString& masterPassword, const QString& recoveryKey = {});

    QuillboxBootstrap& bootstrap() { return *_bootstrap; }
    // Whether the waiting frame was what the window held when it was created.
    bool startedWithWaitingFrame() const { return _startedWithWaitingFrame; }

private:
    void releaseCryptoLoad();

    std::unique_ptr<QuillboxBootstrap> _bootstrap;
    bool _startedWithWaitingFrame = false;
    // Holds the crypto load on the worker until the first frame has been looked at.
    std::shared_ptr<std::binary_semaphore> _cryptoLoadGate;
    bool _cryptoLoadReleased = false;
};

}  // namespace nimbral::test
