// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/shell/QuillboxApp.h"

#include "app/chats/ChatState.h"
#include "app/common/DetachedTask.h"
#include "app/home/VaultHomeState.h"
#include "app/shell/AppServices.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>

namespace nimbral {

QuillboxApp::QuillboxApp(AppServices& services, AppDurations durations, QObject* parent)
    : QObject(parent),
      _services(services),
      _snacks(durations.snackDuration),
      _autoLockPreference(services.autoLockStore()),
      _backend(services.asyncRepository(), services.biometricAuth()),
      _gate(_backend, _accessDialogs),
      _workspaceBackend(services.asyncRepository()),
      _settingsBackend(services.asyncRepository()),
      _syncBackend(services.asyncRepository(), services.syncSessionStore(), services.secureStore()),
      _chatBackend(services.asyncRepository()),
      _workspaceHost(_gate, _workspaceBackend, durations, &_snacks),
      _closeGuard(_workspaceHost),
      _autoLock(_workspaceHost, _autoLockPreference, durations) {
    // Members, not children the QML engine could collect.
    QQmlEngine::setObjectOwnership(&_gate, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&_accessDialogs, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&_workspaceHost, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&_syncDialogs, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&_chatDialogs, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&_snacks, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&_closeGuard, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&_autoLockPreference, QQmlEngine::CppOwnership);
    _autoLock.watch(services.sessionEvents());
    // The chat socket of a vault left open over a sleep is opened again at once.
    connect(&services.sessionEvents(), &SessionEvents::resumed, this, [this] {
        if (VaultHomeState* home = _workspaceHost.home()) {
            home->chats()->_reconnectChatSocketNow();
        }
    });
    detach(_autoLockPreference.load());
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The session ends, or the program quits without a window close the guard could hold:
        // the pending save is submitted now and finished by the worker before the program exits.
        // An ending session also locks, like a locked screen.
        connect(application, &QGuiApplication::commitDataRequest, this, [this] {
            _closeGuard.saveBeforeExit();
            _autoLock.lockNow();
        });
        connect(application, &QCoreApplication::aboutToQuit, this,
                [this] { _closeGuard.saveBeforeExit(); });
    }
    _workspaceHost.enableSettings(
        _settingsBackend, services.biometricAuth(),
        [](const QString& text) {
            // Only a GUI application has a clipboard.
            if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
                QGuiApplication::clipboard()->setText(text);
            }
        },
        &_autoLockPreference);
    _workspaceHost.enableSync(services.syncApi(), _syncBackend, _chatBackend, _syncDialogs,
                              services.syncEndpoint(), [this] { _syncDialogs.dismissAll(); });
    _workspaceHost.enableChats(_chatDialogs, [this] { _chatDialogs.dismissAll(); });
    _gate.enableSync(AccessSyncServices{.api = services.syncApi(),
                                        .backend = _syncBackend,
                                        .dialogs = _syncDialogs,
                                        .endpoint = services.syncEndpoint(),
                                        .noticeDuration = durations.snackDuration});
    _gate.enableCopy([this](const QString& text) { _workspaceHost.clipboard().copy(text); });
    detach(loadSyncEndpoint());
    _gate.start();
}

QCoro::Task<> QuillboxApp::loadSyncEndpoint() {
    QPointer<QuillboxApp> self(this);
    SyncBackend& backend = _syncBackend;
    std::optional<QString> stored;
    try {
        QCoro::Task<std::optional<QString>> read = backend.readServerAddress();
        stored = co_await std::move(read);
    } catch (...) {
        // Without a readable store the environment's address stays.
    }
    if (!self || !stored) {
        co_return;
    }
    if (std::optional<SyncServerAddress> address = SyncServerAddress::parse(*stored)) {
        _services.syncEndpoint().setAddress(std::move(*address));
    }
}

QuillboxApp::~QuillboxApp() = default;

}  // namespace nimbral
