// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/common/AppDurations.h"
#include "app/shell/QuillboxBootstrap.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace nimbral {
class QmlSyncDialogs;
class SecureKeyValueStore;
class SyncState;
class VaultSessionGate;
class VaultWorkspace;
class VaultWorkspaceHost;
}  // namespace nimbral

namespace nimbral::test {

// One device for the end-to-end tests: the app as the window program starts it, over a vault
// file in a folder of its own and a secure store in memory, with cheap Argon2id, short waits,
// and no sync run that the test does not start (durations changed through `adjust`). It records
// every snack that its workspaces show. A device started again over the `keyring` of one before
// it keeps what that one stored there (the sync account), as the platform's store does.
class AppDevice {
public:
    explicit AppDevice(const QString& folder, const std::function<void(AppDurations&)>& adjust = {},
                       std::shared_ptr<SecureKeyValueStore> keyring = {});
    virtual ~AppDevice();
    AppDevice(const AppDevice&) = delete;
    AppDevice& operator=(const AppDevice&) = delete;

    VaultSessionGate& gate();
    VaultWorkspaceHost& host();
    QmlSyncDialogs& dialogs();
    VaultWorkspace& workspace();
    SyncState& sync();

    // Whether the snack has been shown, or is shown before the wait gives up.
    ::testing::AssertionResult saw(const QString& snack);

    QStringList snacks;
    std::shared_ptr<SecureKeyValueStore> keyring;
    std::unique_ptr<QuillboxBootstrap> bootstrap;

private:
    QPointer<VaultWorkspace> _listened;
};

}  // namespace nimbral::test
