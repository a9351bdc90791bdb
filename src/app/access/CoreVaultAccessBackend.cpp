// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/access/CoreVaultAccessBackend.h"

#include "core/auth/BiometricAuth.h"
#include "core/vault/AsyncVaultRepository.h"

namespace nimbral {

CoreVaultAccessBackend::CoreVaultAccessBackend(AsyncVaultRepository& repository,
                                               BiometricAuth& biometricAuth)
    : _repository(repository), _biometricAuth(biometricAuth) {}

QCoro::Task<bool> CoreVaultAccessBackend::hasLocalVault() {
    return _repository.hasLocalVault();
}

QCoro::Task<bool> CoreVaultAccessBackend::hasBiometricUnlockPackage() {
    return _repository.hasBiometricUnlockPackage();
}

QCoro::Task<Vault> CoreVaultAccessBackend::createEmptyVault(QString masterPassword,
                                                            std::optional<QString> recoveryKey) {
    return _repository.createEmptyVault(std::move(masterPassword), std::move(recoveryKey));
}

QCoro::Task<Vault> CoreVaultAccessBackend::unlockWithMasterPassword(QString masterPassword) {
    return _repository.unlockWithMasterPassword(std::move(masterPassword));
}

QCoro::Task<Vault> CoreVaultAccessBackend::unlockWithRecoveryKey(QString recoveryKey) {
    return _repository.unlockWithRecoveryKey(std::move(recoveryKey));
}

QCoro::Task<> CoreVaultAccessBackend::rotateMasterPassword(Vault vault, QString newMasterPassword,
                                                           QString recoveryKey) {
    // The rotated vault as stored is not needed: the vault that opens is the one the recovery
    // key decrypted.
    QCoro::Task<Vault> rotate = _repository.rotateMasterPassword(
        std::move(vault), std::move(newMasterPassword), std::move(recoveryKey));
    co_await rotate;
}

QCoro::Task<Vault> CoreVaultAccessBackend::unlockWithBiometricPackage() {
    return _repository.unlockWithBiometricPackage();
}

QCoro::Task<bool> CoreVaultAccessBackend::masterPasswordChangedElsewhere() {
    return _repository.masterPasswordChangedElsewhere();
}

QCoro::Task<bool> CoreVaultAccessBackend::biometricsAvailable() {
    QCoro::Task<BiometricAvailability> availability = _biometricAuth.availability();
    co_return (co_await availability) == BiometricAvailability::available;
}

QCoro::Task<bool> CoreVaultAccessBackend::authenticate(QString reason) {
    QCoro::Task<BiometricAuthResult> prompt = _biometricAuth.authenticate(std::move(reason));
    co_return (co_await prompt).success;
}

}  // namespace nimbral
