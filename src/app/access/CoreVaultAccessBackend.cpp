#include "app/access/WorkerVaultAccessBackend.h"

#include "core/vault/VaultRepository.h"
#include "core/worker/VaultWorker.h"

namespace nimbral {

WorkerVaultAccessBackend::WorkerVaultAccessBackend(VaultWorker& worker, VaultRepository& repository)
    : _worker(worker), _repository(repository) {}

QCoro::Task<bool> WorkerVaultAccessBackend::hasLocalVault() {
    return _worker.run([&repository = _repository] { return repository.hasLocalVault(); });
}

QCoro::Task<bool> WorkerVaultAccessBackend::hasBiometricUnlockPackage() {
    return _worker.run(
        [&repository = _repository] { return repository.hasBiometricUnlockPackage(); });
}

QCoro::Task<Vault> WorkerVaultAccessBackend::createEmptyVault(QString masterPassword,
                                                              std::optional<QString> recoveryKey) {
    return _worker.run([&repository = _repository, masterPassword, recoveryKey] {
        return repository.createEmptyVault(masterPassword, recoveryKey);
    });
}

QCoro::Task<Vault> WorkerVaultAccessBackend::unlockWithMasterPassword(QString masterPassword) {
    return _worker.run([&repository = _repository, masterPassword] {
        return repository.unlockWithMasterPassword(masterPassword);
    });
}

QCoro::Task<Vault> WorkerVaultAccessBackend::unlockWithRecoveryKey(QString recoveryKey) {
    return _worker.run([&repository = _repository, recoveryKey] {
        return repository.unlockWithRecoveryKey(recoveryKey);
    });
}

QCoro::Task<> WorkerVaultAccessBackend::rotateMasterPassword(Vault vault, QString newMasterPassword,
                                                             QString recoveryKey) {
    return _worker.run([&repository = _repository, vault, newMasterPassword, recoveryKey] {
        repository.rotateMasterPassword(vault, newMasterPassword, recoveryKey);
    });
}

QCoro::Task<Vault> WorkerVaultAccessBackend::unlockWithBiometricPackage() {
    return _worker.run(
        [&repository = _repository] { return repository.unlockWithBiometricPackage(); });
}

QCoro::Task<bool> WorkerVaultAccessBackend::biometricsAvailable() {
    // Local authentication is wired in with the biometric adapter; until then it is unavailable.
    co_return false;
}

QCoro::Task<bool> WorkerVaultAccessBackend::authenticate(QString reason) {
    Q_UNUSED(reason);
    co_return false;
}

}  // namespace nimbral
