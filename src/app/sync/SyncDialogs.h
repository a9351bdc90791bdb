// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/sync/SyncAccount.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace nimbral {

// What the user chose in the sync dialog, in the order of its controls.
enum class SyncDialogAction { connect, upload, logout, changePassword };

struct SyncDialogResult {
    SyncDialogAction action = SyncDialogAction::connect;
    // The "Адрес сервера" field, trimmed; with an account, the address shown.
    QString serverAddress;
    // Trimmed; with an account, the account's e-mail.
    QString email;
    // Exactly as typed.
    QString password;
    // Trimmed; "Мое устройство" when that leaves nothing.
    QString deviceName;
};

// The dialogs the sync flows wait for. The QML layer implements them (QmlSyncDialogs); tests
// answer them directly. Each completes when its dialog closes, with no value when it was closed
// without a choice.
class SyncDialogs {
public:
    virtual ~SyncDialogs() = default;

    // The sync dialog: without an account it asks for the server address (prefilled with
    // `serverAddress`), the e-mail, the sync password and the device name; with one it shows the
    // account, this device, the vault version and the server address as text.
    virtual QCoro::Task<std::optional<SyncDialogResult>> askSync(std::optional<SyncAccount> account,
                                                                 QString serverAddress) = 0;
    // The new-sync-password dialog: the new password once it is long enough and repeated.
    virtual QCoro::Task<std::optional<QString>> askNewSyncPassword() = 0;
    // The confirmation before other devices are revoked: the typed sync password, maybe empty.
    virtual QCoro::Task<std::optional<QString>> askSyncPasswordConfirmation() = 0;
    // Before a download from sync replaces the vault stored on this device: true for "Заменить".
    virtual QCoro::Task<bool> confirmReplaceLocalVault() = 0;

protected:
    SyncDialogs() = default;
    SyncDialogs(const SyncDialogs&) = default;
    SyncDialogs& operator=(const SyncDialogs&) = default;
};

}  // namespace nimbral
