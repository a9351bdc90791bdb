#pragma once

#include "app/access/VaultAccessBackend.h"

namespace nimbral {

class VaultRepository;
class VaultWorker;

// The session gate's calls into the core, each run on the serial vault worker so that Argon2id
// never blocks the window. The repository and the worker live for the whole run.
class WorkerVaultAccessBackend final : public VaultAccessBackend {
public:
    WorkerVaultAccessBackend(VaultWorker& worker, VaultRepository& repository);

    QCoro::Task<bool> hasLocalVault() override;
    QCoro::Task<bool> hasBiometricUnlockPackage() override;
    QCoro::Task<Vault> createEmptyVault(QString masterPassword,
                                        std::optional<QString> recoveryKey) override;
    QCoro::Task<Vault> unlockWithMasterPassword(QString masterPassword) override;
    QCoro::Task<Vault> unlockWithRecoveryKey(QString recoveryKey) override;
    QCoro::Task<> rotateMasterPassword(Vault vault, QString newMasterPassword,
                                       QString recoveryKey) override;
    QCoro::Task<Vault> unlockWithBiometricPackage() override;
    QCoro::Task<bool> biometricsAvailable() override;
    QCoro::Task<bool> authenticate(QString reason) override;

private:
    VaultWorker& _worker;
    VaultRepository& _repository;
};

}  // namespace nimbral
