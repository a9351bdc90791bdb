#pragma once

#include <memory>
#include <semaphore>

#include "FakeVaultAccessBackend.h"
#include "app/access/QmlAccessDialogs.h"
#include "app/access/VaultSessionGate.h"
#include "app/shell/QuillboxBootstrap.h"
#include "support/gui_test_window.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

namespace nimbral::test {

// The whole app as the window program starts it, over an in-memory secure store and cheap
// Argon2id parameters, with the libsodium of the given name.
class AppWindowTest : public ::testing::Test {
protected:
    void startApp(const QString& sodiumLibraryName, QSize size = QSize(1280, 800));
    void TearDown() override;

    QQuickWindow& window() { return *_window; }
    QuillboxBootstrap& bootstrap() { return *_bootstrap; }
    // Whether the waiting frame was what the window held when it was created.
    bool startedWithWaitingFrame() const { return _startedWithWaitingFrame; }
    QQuickItem& item(const QString& objectName) { return requireItem(*_window, objectName); }

private:
    std::unique_ptr<QuillboxBootstrap> _bootstrap;
    std::unique_ptr<QQmlApplicationEngine> _engine;
    QQuickWindow* _window = nullptr;
    bool _startedWithWaitingFrame = false;
    // Holds the crypto load on the worker until the first frame has been looked at.
    std::shared_ptr<std::binary_semaphore> _cryptoLoadGate;
    bool _cryptoLoadReleased = false;
    void releaseCryptoLoad();
};

// The session gate's view alone, over a scripted vault core.
class GateWindowTest : public ::testing::Test {
protected:
    void showGate(bool hasVault, QSize size, bool hasPackage = false);
    void TearDown() override;

    QQuickWindow& window() { return *_window; }
    VaultSessionGate& gate() { return *_gate; }
    QQuickItem& item(const QString& objectName) { return requireItem(*_window, objectName); }

    FakeVaultAccessBackend backend;
    QmlAccessDialogs dialogs;

private:
    std::unique_ptr<VaultSessionGate> _gate;
    std::unique_ptr<QQmlEngine> _engine;
    std::unique_ptr<QQuickWindow> _window;
};

}  // namespace nimbral::test
