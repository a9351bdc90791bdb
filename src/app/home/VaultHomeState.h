// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/chats/ChatState.h"
#include "app/chats/ChatsPaneState.h"
#include "app/settings/SettingsDialogState.h"
#include "app/settings/SettingsWorkspace.h"
#include "app/sync/SyncState.h"
#include "app/workspace/VaultWorkspace.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>

namespace nimbral {

struct SettingsServices;

// The open vault's page (VaultHomePage) as a whole: the workspace with its composer and files,
// the sync flows and the chats beside it, and the settings dialog of the moment. Made when the
// vault opens and ended with it; each state reaches the others only through what this object wires.
class VaultHomeState : public QObject, public SettingsWorkspace {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the workspace host")
    Q_PROPERTY(nimbral::VaultWorkspace* workspace READ workspace CONSTANT)
    Q_PROPERTY(nimbral::SyncState* sync READ sync CONSTANT)
    Q_PROPERTY(nimbral::ChatState* chats READ chats CONSTANT)
    Q_PROPERTY(nimbral::SettingsDialogState* settingsDialog READ settingsDialog NOTIFY
                   settingsDialogChanged)

public:
    // Without settings services the settings button opens nothing; without sync services there
    // is no sync account as far as the sync and chat flows can tell (every chat is local);
    // without chat dialogs no contact can be added.
    VaultHomeState(Vault vault, VaultWorkspaceServices services,
                   const SettingsServices* settings = nullptr, const SyncServices* sync = nullptr,
                   ChatDialogs* chatDialogs = nullptr, QObject* parent = nullptr);

    VaultWorkspace* workspace() { return &_workspace; }
    SyncState* sync() { return &_sync; }
    ChatState* chats() { return &_chats; }
    // The open settings dialog's state, or nullptr while none is open.
    SettingsDialogState* settingsDialog() const { return _settingsDialog.data(); }

    // The end of the open vault: nothing more is saved, locked or shown from here.
    void end() {
        _chats.end();
        _sync.end();
        _workspace.end();
    }

    // A new state for a chats pane that is being shown, owned by that pane (`view`): it goes with
    // the pane, so that leaving the space "chats" forgets the selection and the unsent text.
    Q_INVOKABLE nimbral::ChatsPaneState* openChatsPane(QObject* view);

    // The top bar's settings button: builds a new settings dialog state and asks the view to
    // show it (settingsDialogRequested).
    Q_INVOKABLE void openSettingsDialog();
    // The dialog closed: its state goes (later in this turn of the event loop, after the view).
    Q_INVOKABLE void closeSettingsDialog();

    // What the settings dialog needs of the open vault.
    QCoro::Task<bool> flushPendingLocalSave() override { return _workspace.saver()->flush(); }
    bool isEnded() const override { return _workspace.isEnded(); }
    void showSnack(const QString& text) override { _workspace._showSnack(text); }
    QCoro::Task<std::optional<QString>> replaceStoredVault(
        std::function<QCoro::Task<std::optional<QString>>()> replacement, QString replaced,
        QString failed) override {
        return _workspace.saver()->replaceStored(std::move(replacement), std::move(replaced),
                                                 std::move(failed));
    }
    QList<TrustedDevice> trustedDevices() const override { return _sync.trustedDevices(); }
    QList<VaultEntry> vaultEntries() const override { return _workspace._entries(); }
    QCoro::Task<bool> importEntries(QList<VaultEntry> entries) override {
        return _workspace._importEntries(std::move(entries));
    }
    QCoro::Task<bool> hasSyncAccount() override { return _sync.hasStoredAccount(); }
    QCoro::Task<> disconnectSync() override { return _sync.disconnect(); }
    void revokeOtherDevices() override { _sync.revokeOtherDevices(); }
    QCoro::Task<MasterPasswordChange> changeMasterPassword(QString currentMasterPassword,
                                                           QString newMasterPassword) override;

Q_SIGNALS:
    void settingsDialogChanged();
    void settingsDialogRequested();

private:
    VaultWorkspace _workspace;
    SyncState _sync;
    ChatState _chats;
    const SettingsServices* _settings;
    QPointer<SettingsDialogState> _settingsDialog;
};

}  // namespace nimbral
