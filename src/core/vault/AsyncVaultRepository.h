// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/vault/VaultRepository.h"
#include "core/worker/VaultWorker.h"

#include <QCoro/QCoroTask>

namespace nimbral {

// The repository as the UI thread sees it: every operation runs on the vault worker, one at a
// time in the order called, and is awaited as a task that rethrows the operation's failure.
// Arguments are copied into the job, so callers may pass temporaries.
class AsyncVaultRepository {
public:
    // Runs any repository operation on the worker. Declared first: the operations below deduce
    // their task types from it.
    template <typename F>
    auto call(F operation) -> QCoro::Task<std::invoke_result_t<F&, VaultRepository&>> {
        return _worker.run([repository = &_repository, operation = std::move(operation)] {
            return operation(*repository);
        });
    }

    AsyncVaultRepository(VaultWorker& worker, VaultRepository& repository)
        : _worker(worker), _repository(repository) {}

    QCoro::Task<EncryptedVaultBundle> requireLocalVault() {
        return call([](VaultRepository& r) { return r.requireLocalVault(); });
    }
    QCoro::Task<bool> hasLocalVault() {
        return call([](VaultRepository& r) { return r.hasLocalVault(); });
    }
    QCoro::Task<bool> hasBiometricUnlockPackage() {
        return call([](VaultRepository& r) { return r.hasBiometricUnlockPackage(); });
    }
    QCoro::Task<Vault> createEmptyVault(QString masterPassword,
                                        std::optional<QString> recoveryKey) {
        return call(
            [=](VaultRepository& r) { return r.createEmptyVault(masterPassword, recoveryKey); });
    }
    QCoro::Task<Vault> unlockWithMasterPassword(QString masterPassword) {
        return call([=](VaultRepository& r) { return r.unlockWithMasterPassword(masterPassword); });
    }
    QCoro::Task<Vault> unlockWithRecoveryKey(QString recoveryKey) {
        return call([=](VaultRepository& r) { return r.unlockWithRecoveryKey(recoveryKey); });
    }
    QCoro::Task<Vault> unlockWithBiometricPackage() {
        return call([](VaultRepository& r) { return r.unlockWithBiometricPackage(); });
    }
    QCoro::Task<Vault> unlockEncryptedVaultWithCurrentKey(EncryptedVaultBundle bundle) {
        return call(
            [=](VaultRepository& r) { return r.unlockEncryptedVaultWithCurrentKey(bundle); });
    }
    QCoro::Task<Vault> rotateMasterPassword(Vault vault, QString newMasterPassword,
                                            std::optional<QString> recoveryKey) {
        return call([=](VaultRepository& r) {
            return r.rotateMasterPassword(vault, newMasterPassword, recoveryKey);
        });
    }
    QCoro::Task<Vault> saveVault(Vault vault) {
        return call([=](VaultRepository& r) { return r.saveVault(vault); });
    }
    QCoro::Task<Vault> changeMasterPassword(Vault vault, QString currentMasterPassword,
                                            QString newMasterPassword) {
        return call([=](VaultRepository& r) {
            return r.changeMasterPassword(vault, currentMasterPassword, newMasterPassword);
        });
    }
    QCoro::Task<Vault> saveMergedVault(Vault vault, EncryptedVaultBundle cloud) {
        return call([=](VaultRepository& r) { return r.saveMergedVault(vault, cloud); });
    }
    QCoro::Task<bool> masterPasswordChangedElsewhere() {
        return call([](VaultRepository& r) { return r.masterPasswordChangedElsewhere(); });
    }
    QCoro::Task<void> replaceEncryptedVault(EncryptedVaultBundle bundle) {
        return call([=](VaultRepository& r) { r.replaceEncryptedVault(bundle); });
    }
    QCoro::Task<std::optional<QString>> replaceEncryptedVaultKeepingCurrent(
        EncryptedVaultBundle bundle) {
        return call([bundle = std::move(bundle)](VaultRepository& r) {
            return r.replaceEncryptedVaultKeepingCurrent(bundle);
        });
    }
    QCoro::Task<void> enableBiometricUnlock() {
        return call([](VaultRepository& r) { r.enableBiometricUnlock(); });
    }
    QCoro::Task<void> disableBiometricUnlock() {
        return call([](VaultRepository& r) { r.disableBiometricUnlock(); });
    }
    QCoro::Task<ChatIdentity> createChatIdentity() {
        return call([](VaultRepository& r) { return r.createChatIdentity(); });
    }
    QCoro::Task<QString> encryptChatPayload(QString plaintext, QString recipientPublicKey) {
        return call([=](VaultRepository& r) {
            return r.encryptChatPayload(plaintext, recipientPublicKey);
        });
    }
    QCoro::Task<QString> decryptChatPayload(QString sealedPayload, QString ownPrivateKey) {
        return call(
            [=](VaultRepository& r) { return r.decryptChatPayload(sealedPayload, ownPrivateKey); });
    }
    // The bytes move into the job, so that the crypto can wipe them once they are encoded.
    QCoro::Task<QByteArray> encodeAttachmentData(QByteArray bytes) {
        return _worker.run([repository = &_repository, bytes = std::move(bytes)]() mutable {
            return repository->encodeAttachmentData(std::move(bytes));
        });
    }
    QCoro::Task<QByteArray> decodeAttachmentData(QByteArray base64Data) {
        return call([=](VaultRepository& r) { return r.decodeAttachmentData(base64Data); });
    }
    QCoro::Task<QString> exportEncryptedBackup() {
        return call([](VaultRepository& r) { return r.exportEncryptedBackup(); });
    }
    QCoro::Task<void> importEncryptedBackup(QString text) {
        return call([=](VaultRepository& r) { r.importEncryptedBackup(text); });
    }

    VaultWorker& worker() { return _worker; }

private:
    VaultWorker& _worker;
    VaultRepository& _repository;
};

}  // namespace nimbral
