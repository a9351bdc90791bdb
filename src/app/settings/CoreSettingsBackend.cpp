// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/settings/CoreSettingsBackend.h"

#include "core/vault/AsyncVaultRepository.h"
#include "core/vault/EncryptedBackup.h"

namespace nimbral {

QCoro::Task<bool> CoreSettingsBackend::hasBiometricUnlockPackage() {
    return _repository.hasBiometricUnlockPackage();
}

QCoro::Task<void> CoreSettingsBackend::enableBiometricUnlock() {
    return _repository.enableBiometricUnlock();
}

QCoro::Task<void> CoreSettingsBackend::disableBiometricUnlock() {
    return _repository.disableBiometricUnlock();
}

QCoro::Task<QString> CoreSettingsBackend::exportEncryptedBackup() {
    return _repository.exportEncryptedBackup();
}

QCoro::Task<bool> CoreSettingsBackend::readsAsEncryptedBackup(QString text) {
    return _repository.worker().run([text = std::move(text)] {
        try {
            (void)EncryptedBackup::read(text.toUtf8());
            return true;
        } catch (const std::exception&) {
            return false;
        }
    });
}

QCoro::Task<bool> CoreSettingsBackend::backupIsOpenVault(QString text) {
    return _repository.call([text = std::move(text)](VaultRepository& repository) {
        return repository.opensWithCurrentKey(EncryptedBackup::read(text.toUtf8()));
    });
}

QCoro::Task<void> CoreSettingsBackend::importEncryptedBackup(QString text) {
    return _repository.importEncryptedBackup(std::move(text));
}

}  // namespace nimbral
