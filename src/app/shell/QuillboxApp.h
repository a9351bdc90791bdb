// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/access/CoreVaultAccessBackend.h"
#include "app/access/QmlAccessDialogs.h"
#include "app/access/VaultSessionGate.h"
#include "app/chats/CoreChatBackend.h"
#include "app/chats/QmlChatDialogs.h"
#include "app/home/AutoLock.h"
#include "app/home/VaultWorkspaceHost.h"
#include "app/settings/AutoLockPreference.h"
#include "app/settings/CoreSettingsBackend.h"
#include "app/shell/AppCloseGuard.h"
#include "app/sync/CoreSyncBackend.h"
#include "app/sync/QmlSyncDialogs.h"
#include "app/workspace/CoreWorkspaceBackend.h"
#include "app/workspace/SnackQueue.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace nimbral {

class AppServices;

// The app frame: holds the services for the rest of the run and the session gate, its only
// content. The gate starts loading its state as soon as the frame exists. The window's snack
// messages and its close live here, above the gate, so that they outlive the open vault's page.
class QuillboxApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the bootstrap")
    Q_PROPERTY(nimbral::VaultSessionGate* gate READ gate CONSTANT)
    Q_PROPERTY(nimbral::QmlAccessDialogs* accessDialogs READ accessDialogs CONSTANT)
    Q_PROPERTY(nimbral::VaultWorkspaceHost* workspaceHost READ workspaceHost CONSTANT)
    Q_PROPERTY(nimbral::QmlSyncDialogs* syncDialogs READ syncDialogs CONSTANT)
    Q_PROPERTY(nimbral::QmlChatDialogs* chatDialogs READ chatDialogs CONSTANT)
    Q_PROPERTY(nimbral::SnackQueue* snacks READ snacks CONSTANT)
    Q_PROPERTY(nimbral::AppCloseGuard* closeGuard READ closeGuard CONSTANT)

public:
    explicit QuillboxApp(AppServices& services, AppDurations durations = {},
                         QObject* parent = nullptr);
    ~QuillboxApp() override;

    AppServices& services() { return _services; }
    VaultSessionGate* gate() { return &_gate; }
    QmlAccessDialogs* accessDialogs() { return &_accessDialogs; }
    VaultWorkspaceHost* workspaceHost() { return &_workspaceHost; }
    QmlSyncDialogs* syncDialogs() { return &_syncDialogs; }
    QmlChatDialogs* chatDialogs() { return &_chatDialogs; }
    SnackQueue* snacks() { return &_snacks; }
    AppCloseGuard* closeGuard() { return &_closeGuard; }
    AutoLockPreference* autoLockPreference() { return &_autoLockPreference; }
    AutoLock& autoLock() { return _autoLock; }

private:
    // Points the sync client at the address of the last successful connect, when one is stored.
    QCoro::Task<> loadSyncEndpoint();

private:
    AppServices& _services;
    // The window's one snack bar, over every page.
    SnackQueue _snacks;
    AutoLockPreference _autoLockPreference;
    // Shown over the access page and the workspace alike; made before the flows that wait for them.
    QmlSyncDialogs _syncDialogs;
    // The contact dialog the open vault's chat flows wait for.
    QmlChatDialogs _chatDialogs;
    CoreVaultAccessBackend _backend;
    QmlAccessDialogs _accessDialogs;
    VaultSessionGate _gate;
    CoreWorkspaceBackend _workspaceBackend;
    CoreSettingsBackend _settingsBackend;
    CoreSyncBackend _syncBackend;
    CoreChatBackend _chatBackend;
    // The workspace of the vault the gate opens.
    VaultWorkspaceHost _workspaceHost;
    AppCloseGuard _closeGuard;
    AutoLock _autoLock;
};

}  // namespace nimbral
