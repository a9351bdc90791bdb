// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace nimbral {

// What the settings dialog asks of the vault core, as tasks the UI thread awaits. The production
// form (CoreSettingsBackend) runs every call on the serial vault worker; tests script it. Failures
// arrive as the core's own exceptions.
class SettingsBackend {
public:
    virtual ~SettingsBackend() = default;

    virtual QCoro::Task<bool> hasBiometricUnlockPackage() = 0;
    // Stores a biometric package of the open vault's key; fails when no vault key is held.
    virtual QCoro::Task<void> enableBiometricUnlock() = 0;
    virtual QCoro::Task<void> disableBiometricUnlock() = 0;
    // The stored vault as backup text.
    virtual QCoro::Task<QString> exportEncryptedBackup() = 0;
    // Whether the text reads as a backup (nothing is decrypted or stored).
    virtual QCoro::Task<bool> readsAsEncryptedBackup(QString text) = 0;
    // Whether the backup is the open vault (its vault package opens with the open vault's key).
    virtual QCoro::Task<bool> backupIsOpenVault(QString text) = 0;
    // Replaces the stored vault with the backup's, keeping the replaced vault file beside it, and
    // switches biometric unlock off.
    virtual QCoro::Task<void> importEncryptedBackup(QString text) = 0;

protected:
    SettingsBackend() = default;
    SettingsBackend(const SettingsBackend&) = default;
    SettingsBackend& operator=(const SettingsBackend&) = default;
};

}  // namespace nimbral
