#include "app/shell/QuillboxApp.h"

#include "app/shell/AppServices.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>

namespace nimbral {

QuillboxApp::QuillboxApp(AppServices& services, QObject* parent)
    : QObject(parent),
      _services(services),
      _backend(services.asyncRepository(), services.biometricAuth()),
      _gate(_backend, _accessDialogs),
      _workspaceBackend(services.asyncRepository()),
      _settingsBackend(services.asyncRepository()),
      _workspaceHost(_gate, _workspaceBackend) {
    // Members, not children the QML engine could collect.
    QQmlEngine::setObjectOwnership(&_gate, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&_accessDialogs, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&_workspaceHost, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&_syncDialogs, QQmlEngine::CppOwnership);
    _workspaceHost.enableSettings(
        _settingsBackend, services.biometricAuth(), [](const QString& text) {
            // Only a GUI application has a clipboard.
            if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
                QGuiApplication::clipboard()->setText(text);
            }
        });
    _gate.start();
}

QuillboxApp::~QuillboxApp() = default;

}  // namespace nimbral
