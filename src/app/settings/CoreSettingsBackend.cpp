#include "app/settings/CoreSettingsBackend.h"

#include "core/vault/AsyncVaultRepository.h"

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

QCoro::Task<void> CoreSettingsBackend::importEncryptedBackup(QString text) {
    return _repository.importEncryptedBackup(std::move(text));
}

}  // namespace nimbral
