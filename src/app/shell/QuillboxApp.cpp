#include "app/shell/QuillboxApp.h"

#include "app/shell/AppServices.h"

#include <QQmlEngine>

namespace nimbral {

QuillboxApp::QuillboxApp(AppServices& services, VaultWorker& worker, QObject* parent)
    : QObject(parent),
      _services(services),
      _backend(worker, services.repository()),
      _gate(_backend, _accessDialogs) {
    // Members, not children the QML engine could collect.
    QQmlEngine::setObjectOwnership(&_gate, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&_accessDialogs, QQmlEngine::CppOwnership);
    _gate.start();
}

QuillboxApp::~QuillboxApp() = default;

}  // namespace nimbral
