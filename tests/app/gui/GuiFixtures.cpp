#include "GuiFixtures.h"

#include "FakeBiometricAuth.h"

#include "core/storage/InMemorySecureKeyValueStore.h"
#include "core/storage/SecureVaultStorage.h"

#include <QQmlComponent>
#include <QTest>

namespace nimbral::test {

void AppWindowTest::startApp(const QString& sodiumLibraryName, QSize size) {
    BootstrapOptions options;
    options.sodiumLibraryName = sodiumLibraryName;
    options.cryptoConfig.argon2idParams = {.memoryKiB = 8192, .iterations = 1, .parallelism = 1};
    options.makeBiometricAuth = [] { return std::make_unique<FakeBiometricAuth>(); };
    options.makeStorage = [](SecureKeyValueStore& store) {
        return std::make_unique<SecureVaultStorage>(store, QString());
    };
    _cryptoLoadGate = std::make_shared<std::binary_semaphore>(0);
    options.beforeCryptoLoad = [gate = _cryptoLoadGate] { gate->acquire(); };
    _bootstrap = std::make_unique<QuillboxBootstrap>(
        std::make_unique<InMemorySecureKeyValueStore>(), std::move(options));
    _engine = std::make_unique<QQmlApplicationEngine>();
    _engine->setInitialProperties(
        {{QStringLiteral("bootstrap"), QVariant::fromValue(_bootstrap.get())}});
    _engine->load(QUrl(QStringLiteral("qrc:/Nimbral/Main.qml")));
    ASSERT_FALSE(_engine->rootObjects().isEmpty());
    _window = qobject_cast<QQuickWindow*>(_engine->rootObjects().first());
    ASSERT_NE(_window, nullptr);
    // The crypto loads on the worker; its result can only arrive through the event loop.
    _startedWithWaitingFrame = !_bootstrap->ready() &&
                               findVisibleItem(*_window, "waitingIndicator") != nullptr &&
                               findVisibleItem(*_window, "masterPasswordField") == nullptr;
    releaseCryptoLoad();
    _window->resize(size);
    _window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(_window));
}

void AppWindowTest::releaseCryptoLoad() {
    if (_cryptoLoadGate && !_cryptoLoadReleased) {
        _cryptoLoadReleased = true;
        _cryptoLoadGate->release();
    }
}

void AppWindowTest::TearDown() {
    releaseCryptoLoad();  // also when startApp stopped early
    _engine.reset();
    _bootstrap.reset();
}

void GateWindowTest::showGate(bool hasVault, QSize size, bool hasPackage) {
    backend.hasVault = hasVault;
    backend.hasPackage = hasPackage;
    _gate = std::make_unique<VaultSessionGate>(backend, dialogs);
    _gate->start();
    ASSERT_TRUE(waitUntil([&] { return !_gate->loading(); }));
    backend.calls.clear();
    _engine = std::make_unique<QQmlEngine>();
    // The module's qmldir sits at qrc:/Nimbral.
    _engine->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(_engine.get());
    component.setData(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nimbral

ApplicationWindow {
    id: window
    required property VaultSessionGate gate
    required property QmlAccessDialogs dialogs
    color: NimbralTheme.page
    Material.theme: Material.Light
    Material.accent: NimbralTheme.accent
    Material.primary: NimbralTheme.accent
    Material.foreground: NimbralTheme.textPrimary
    Material.background: NimbralTheme.page
    SessionGateView {
        anchors.fill: parent
        gate: window.gate
        dialogs: window.dialogs
    }
}
)",
                      QUrl(QStringLiteral("qrc:/gate-test.qml")));
    QObject* root = component.createWithInitialProperties(
        {{QStringLiteral("gate"), QVariant::fromValue(_gate.get())},
         {QStringLiteral("dialogs"), QVariant::fromValue(&dialogs)}});
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    _window.reset(qobject_cast<QQuickWindow*>(root));
    ASSERT_NE(_window, nullptr);
    _window->resize(size);
    _window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(_window.get()));
}

void GateWindowTest::TearDown() {
    // Held flows end before the gate goes, so that no coroutine is left waiting.
    backend.hold = false;
    while (backend.waiting > 0) {
        backend.release();
        QCoreApplication::processEvents();
    }
    _window.reset();
    _engine.reset();
    _gate.reset();
}

}  // namespace nimbral::test
