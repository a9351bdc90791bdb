// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/attachments/QmlFileDialogs.h"
#include "app/common/AppDurations.h"
#include "app/home/VaultHomeState.h"
#include "app/settings/ImportBackupPrompt.h"
#include "app/settings/SettingsServices.h"
#include "app/sync/SyncState.h"
#include "app/workspace/CopiedValueGuard.h"
#include "app/workspace/QmlWorkspaceDialogs.h"
#include "app/workspace/SelectionClearer.h"
#include "app/workspace/SystemClipboardService.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace nimbral {

class BiometricAuth;
class SettingsBackend;
class VaultSessionGate;
class VaultWorkspaceBackend;

// Gives the session gate its open vault's page state: while the gate has a vault open there is
// one VaultHomeState (workspace, sync, chats, settings) over it, made when the vault opens and
// ended when the gate drops it (a lock). Holds what outlives them: their dialogs and the clipboard
// guard, so that a value copied just before a lock is still cleared; their snack messages go to
// the window's queue when one is given, so that a message shown just before a lock is still seen.
class VaultWorkspaceHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the app frame")
    Q_PROPERTY(nimbral::VaultHomeState* home READ home NOTIFY homeChanged)
    Q_PROPERTY(nimbral::QmlWorkspaceDialogs* dialogs READ dialogs CONSTANT)
    Q_PROPERTY(nimbral::QmlFileDialogs* fileDialogs READ fileDialogs CONSTANT)
    Q_PROPERTY(nimbral::ImportBackupPrompt* importPrompt READ importPromptObject CONSTANT)

public:
    VaultWorkspaceHost(VaultSessionGate& gate, VaultWorkspaceBackend& backend,
                       AppDurations durations = {}, SnackQueue* snacks = nullptr,
                       QObject* parent = nullptr);
    ~VaultWorkspaceHost() override;

    // The open vault's page state. After a lock it stays readable, ended, until it is destroyed
    // (later in the same turn of the event loop), so that views still bound to it never see it
    // vanish under them; homeChanged follows its destruction.
    VaultHomeState* home() const { return _home ? _home.get() : _leaving.get(); }
    VaultWorkspace* workspace() const { return home() ? home()->workspace() : nullptr; }
    QmlWorkspaceDialogs* dialogs() { return &_dialogs; }
    QmlFileDialogs* fileDialogs() { return &_fileDialogs; }
    CopiedValueGuard& clipboard() { return _clipboard; }
    ImportBackupPrompt& importPrompt() { return _importPrompt; }
    ImportBackupPrompt* importPromptObject() { return &_importPrompt; }

    // Gives the open vaults from now on their settings dialog, over these services.
    void enableSettings(SettingsBackend& backend, BiometricAuth& biometrics,
                        std::function<void(const QString&)> copyPlainText,
                        AutoLockPreference* autoLock = nullptr);

    // Gives the open vaults from now on their sync flows, over these services; dismissDialogs
    // closes the sync dialogs when an open vault ends.
    void enableSync(SyncApi& api, SyncBackend& backend, ChatBackend& chatBackend,
                    SyncDialogs& dialogs, SyncEndpoint& endpoint,
                    std::function<void()> dismissDialogs = {});

    // Gives the open vaults from now on the contact dialog of their chats; dismissDialogs closes
    // it when an open vault ends.
    void enableChats(ChatDialogs& dialogs, std::function<void()> dismissDialogs = {});

Q_SIGNALS:
    void homeChanged();

private:
    void follow();
    void endHome();
    const SettingsServices* settingsServices() const;

    VaultSessionGate& _gate;
    VaultWorkspaceBackend& _backend;
    AppDurations _durations;
    SnackQueue* _snacks;
    QmlWorkspaceDialogs _dialogs;
    QmlFileDialogs _fileDialogs;
    SystemClipboardService _systemClipboard;
    CopiedValueGuard _clipboard;
    // Text selected with the mouse (a password among it) leaves the primary selection like a copy.
    SelectionClearer _selection;
    QPointer<VaultHomeState> _home;
    QPointer<VaultHomeState> _leaving;
    // The settings dialogs' import prompt and services, shared by the open vaults.
    ImportBackupPrompt _importPrompt;
    std::optional<SettingsServices> _settings;
    std::optional<SyncServices> _sync;
    std::function<void()> _dismissSyncDialogs;
    ChatDialogs* _chatDialogs = nullptr;
    std::function<void()> _dismissChatDialogs;
};

}  // namespace nimbral
