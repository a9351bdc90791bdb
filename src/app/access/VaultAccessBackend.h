// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/models/Vault.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace nimbral {

// Everything the session gate asks of the vault core and of local authentication, as tasks the
// UI thread awaits. The production form (CoreVaultAccessBackend) runs each core call on the serial
// vault worker; tests fake it. Failures arrive as the core's own exceptions.
class VaultAccessBackend {
public:
    virtual ~VaultAccessBackend() = default;

    virtual QCoro::Task<bool> hasLocalVault() = 0;
    virtual QCoro::Task<bool> hasBiometricUnlockPackage() = 0;
    virtual QCoro::Task<Vault> createEmptyVault(QString masterPassword,
                                                std::optional<QString> recoveryKey) = 0;
    virtual QCoro::Task<Vault> unlockWithMasterPassword(QString masterPassword) = 0;
    virtual QCoro::Task<Vault> unlockWithRecoveryKey(QString recoveryKey) = 0;
    virtual QCoro::Task<> rotateMasterPassword(Vault vault, QString newMasterPassword,
                                               QString recoveryKey) = 0;
    virtual QCoro::Task<Vault> unlockWithBiometricPackage() = 0;
    // Whether sync stored another device's master password since the last unlock here
    // (VaultRepository::masterPasswordChangedElsewhere).
    virtual QCoro::Task<bool> masterPasswordChangedElsewhere() = 0;

    // Whether local authentication is `available` (not `notEnrolled`, not `unavailable`).
    virtual QCoro::Task<bool> biometricsAvailable() = 0;
    // The biometric prompt with the reason text; true only when the user confirmed.
    virtual QCoro::Task<bool> authenticate(QString reason) = 0;

protected:
    VaultAccessBackend() = default;
    VaultAccessBackend(const VaultAccessBackend&) = default;
    VaultAccessBackend& operator=(const VaultAccessBackend&) = default;
};

}  // namespace nimbral
