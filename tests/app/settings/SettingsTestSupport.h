// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "WorkspaceTestSupport.h"
#include "app/home/VaultHomeState.h"
#include "app/settings/ImportBackupPrompt.h"
#include "app/settings/SettingsDialogState.h"
#include "app/settings/SettingsServices.h"
#include "app/sync/SyncState.h"
#include "core/sync/SyncEndpoint.h"
#include "support/fakes/FakeBiometricAuth.h"
#include "support/fakes/FakeSettingsBackend.h"
#include "support/fakes/FakeSyncApi.h"
#include "support/fakes/FakeSyncBackend.h"
#include "support/fakes/FakeSyncDialogs.h"

#include <chrono>
#include <memory>

namespace nimbral::test {

// A workspace with its settings dialog over scripted cores, a scripted biometric platform, a fake
// clipboard and a clock that advances a minute per reading. The log records, in order, the
// workspace core's "save"/"saved"/"failed", the settings core's calls (see FakeSettingsBackend),
// "copy:<text>" for plain text put on the clipboard, "snack:<text>" and "lock".
class SettingsTest : public ::testing::Test {
protected:
    void open(const Vault& vault, std::chrono::milliseconds localSave = std::chrono::hours(1));
    void TearDown() override;

    VaultWorkspace& ws() { return *home->workspace(); }
    // Opens the settings dialog and gives its state.
    SettingsDialogState& openDialog();
    // Closes the dialog the way the view does and waits until its state is gone.
    void closeDialog();
    void send(const QString& text);
    int count(const QString& event) const { return static_cast<int>(log.count(event)); }
    // The log's entries that start with the prefix, in order.
    QStringList events(const QString& prefix) const;

    FakeWorkspaceBackend backend;
    FakeWorkspaceDialogs dialogs;
    FakeSettingsBackend settingsBackend;
    FakeBiometricAuth biometrics;
    ImportBackupPrompt prompt;
    FakeClipboard clipboardService;
    std::unique_ptr<CopiedValueGuard> clipboard;
    FakeClock clock{localTime("2025-03-05T09:00:00")};
    QStringList log;
    std::unique_ptr<SettingsServices> services;
    // The sync flows' scripted service, core and dialogs (their timers never fire here).
    FakeSyncApi syncApi;
    FakeSyncBackend syncCore;
    FakeSyncDialogs syncDialogs;
    SyncEndpoint endpoint;
    std::unique_ptr<SyncServices> syncServices;
    // The open vault's page state: its workspace and its settings dialog.
    std::unique_ptr<VaultHomeState> home;
};

}  // namespace nimbral::test
