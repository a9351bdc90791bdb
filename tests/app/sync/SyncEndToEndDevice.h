// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "AppDevice.h"
#include "app/sync/QmlSyncDialogs.h"
#include "core/sync/SyncApi.h"
#include "core/sync/SyncSessionStore.h"

#include <QString>

#include <memory>
#include <optional>

namespace nimbral::test {

// The one sync account every device of the end-to-end tests signs in with.
inline const QString email = QStringLiteral("anna@example.com");
inline const QString syncPassword = QStringLiteral("sync-pass-1");

QString msg(const char16_t* text);

// The upload after a save and the first pass after the vault opens run soon, sooner than in the
// app; the periodic check waits for an hour, so every other pass is one the test starts.
void uploadAndFirstPassRun(AppDurations& durations);

// A device driven through the sync dialog as a user drives it, which can also ask the service
// directly what it holds.
class SyncDevice : public AppDevice {
public:
    using AppDevice::AppDevice;

    // The top bar's sync button, which stays disabled while a sync action runs.
    void openSyncDialog();
    // Answers the sync dialog the next flow opens.
    void answerSync(QmlSyncDialogs::Action action, const QString& address,
                    const QString& deviceName);
    // No sync action or pass runs and none is waiting for its timer (the periodic check
    // aside): the first pass after opening has run, and so has the upload after the last save.
    void waitUntilSyncIsIdle();
    void write(const QString& text);
    // The stored sync account (a test failure when there is none) and the service's API at
    // `address`, to ask the service with the account's session.
    std::optional<SyncAccount> storedAccount();
    std::unique_ptr<SyncApi> syncApi(const QString& address);
};

}  // namespace nimbral::test
