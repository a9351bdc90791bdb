// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/models/TrustedDevice.h"
#include "core/models/VaultEntry.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace nimbral {

// What a change of the master password came to.
enum class MasterPasswordChange {
    changed,
    // The current password typed does not open the stored vault: nothing changed.
    wrongPassword,
    // Not stored: the vault keeps its password.
    failed,
};

// What the settings dialog needs of the open vault: storing its changes, its snack bar, the
// replacement of the stored vault by its one writer, and the trusted devices. The open vault's
// home state implements it over the workspace and the sync state.
class SettingsWorkspace {
public:
    virtual ~SettingsWorkspace() = default;

    // Saves every change made so far; true when they are stored (false: the save failed and is
    // retried). Never throws.
    virtual QCoro::Task<bool> flushPendingLocalSave() = 0;
    virtual bool isEnded() const = 0;
    virtual void showSnack(const QString& text) = 0;
    // Stores every change, then replaces the stored vault through `replacement` and ends the
    // open vault (VaultSaver::replaceStored).
    virtual QCoro::Task<std::optional<QString>> replaceStoredVault(
        std::function<QCoro::Task<std::optional<QString>>()> replacement, QString replaced,
        QString failed) = 0;
    virtual QList<TrustedDevice> trustedDevices() const = 0;
    // The open vault's entries as they are now (the working copy).
    virtual QList<VaultEntry> vaultEntries() const = 0;
    // Adds imported entries in one change stored in one save, which "Отменить" in the snack takes
    // out again as a whole; true when stored. Never throws.
    virtual QCoro::Task<bool> importEntries(QList<VaultEntry> entries) = 0;
    // Whether this device has a sync account stored; never throws.
    virtual QCoro::Task<bool> hasSyncAccount() = 0;
    // "Отключить": the stored account goes and automatic sync stops; never throws.
    virtual QCoro::Task<> disconnectSync() = 0;
    // Reports its own messages.
    virtual void revokeOtherDevices() = 0;
    // Stores every change with the vault key wrapped under the new master password, through the
    // open vault's writer (VaultSaver::changeMasterPassword); never throws.
    virtual QCoro::Task<MasterPasswordChange> changeMasterPassword(QString currentMasterPassword,
                                                                   QString newMasterPassword) = 0;

protected:
    SettingsWorkspace() = default;
    SettingsWorkspace(const SettingsWorkspace&) = default;
    SettingsWorkspace& operator=(const SettingsWorkspace&) = default;
};

}  // namespace nimbral
