// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/access/VaultAccessBackend.h"

namespace nimbral {

class AsyncVaultRepository;
class BiometricAuth;

// The session gate's calls into the core: the repository through its asynchronous surface (each
// operation on the serial vault worker, so Argon2id never blocks the window) and the biometric
// adapter. Both live for the whole run.
class CoreVaultAccessBackend final : public VaultAccessBackend {
public:
    CoreVaultAccessBackend(AsyncVaultRepository& repository, BiometricAuth& biometricAuth);

    QCoro::Task<bool> hasLocalVault() override;
    QCoro::Task<bool> hasBiometricUnlockPackage() override;
    QCoro::Task<Vault> createEmptyVault(QString masterPassword,
                                        std::optional<QString> recoveryKey) override;
    QCoro::Task<Vault> unlockWithMasterPassword(QString masterPassword) override;
    QCoro::Task<Vault> unlockWithRecoveryKey(QString recoveryKey) override;
    QCoro::Task<> rotateMasterPassword(Vault vault, QString newMasterPassword,
                                       QString recoveryKey) override;
    QCoro::Task<Vault> unlockWithBiometricPackage() override;
    QCoro::Task<bool> masterPasswordChangedElsewhere() override;
    QCoro::Task<bool> biometricsAvailable() override;
    QCoro::Task<bool> authenticate(QString reason) override;

private:
    AsyncVaultRepository& _repository;
    BiometricAuth& _biometricAuth;
};

}  // namespace nimbral
