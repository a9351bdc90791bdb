// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "SyncEndToEndDevice.h"

#include "WorkspaceTestSupport.h"
#include "app/home/VaultWorkspaceHost.h"
#include "app/shell/AppServices.h"
#include "app/shell/QuillboxApp.h"
#include "app/sync/SyncState.h"
#include "app/workspace/VaultWorkspace.h"

#include <QCoro/QCoroTask>

#include <QTimer>

namespace nimbral::test {

using std::chrono::milliseconds;

// Implements the steps by which the end-to-end tests act as a user on a running app. The flows are
// asynchronous, so each step waits for a condition before acting or before returning. A failed
// wait ends only the step it is in, and the calling test goes on with the failure recorded.
QString msg(const char16_t* text) {
    return QString::fromUtf16(text);
}

void uploadAndFirstPassRun(AppDurations& durations) {
    durations.autoUploadDelay = milliseconds(100);
    durations.firstSyncDelay = milliseconds(100);
}

void SyncDevice::openSyncDialog() {
    ASSERT_TRUE(eventually([&] { return !sync().syncing(); }));
    sync().openSyncDialog();
}

void SyncDevice::answerSync(QmlSyncDialogs::Action action, const QString& address,
                            const QString& deviceName) {
    ASSERT_TRUE(eventually([&] { return dialogs().syncOpen(); }));
    dialogs().submitSync(action, address, email, syncPassword, deviceName);
}

void SyncDevice::waitUntilSyncIsIdle() {
    ASSERT_TRUE(eventually([&] {
        // A timer is null until something has scheduled it, which counts as idle just like an
        // inactive one.
        const QTimer* startup = sync().startupSyncTimer();
        const QTimer* upload = sync().autoUploadTimer();
        return !sync().syncing() && !sync().autoSyncing() &&
               (startup == nullptr || !startup->isActive()) &&
               (upload == nullptr || !upload->isActive());
    }));
}

void SyncDevice::write(const QString& text) {
    workspace().composer()->setText(text);
    workspace().addEntry();
    // Returns only once the entry is saved, so a following sync or restart includes it.
    ASSERT_TRUE(eventually([&] { return !workspace().saver()->hasUnsavedChanges(); }));
}

std::optional<SyncAccount> SyncDevice::storedAccount() {
    AppServices& services = bootstrap->app()->services();
    SyncSessionStore& sessions = services.syncSessionStore();
    // The store is read on the repository's worker; waiting here keeps the captured reference
    // valid.
    std::optional<SyncAccount> account = QCoro::waitFor(
        services.asyncRepository().worker().run([&sessions] { return sessions.readAccount(); }));
    if (!account) {
        ADD_FAILURE() << "no sync account stored";
    }
    return account;
}

std::unique_ptr<SyncApi> SyncDevice::syncApi(const QString& address) {
    return bootstrap->app()->services().syncApi().at(*SyncServerAddress::parse(address));
}

}  // namespace nimbral::test
