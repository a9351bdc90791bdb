#pragma once

#include "core/crypto/EncryptedVaultBundle.h"

#include <QString>

#include <optional>

namespace nimbral {

// Where the device keeps its persistent vault state: the encrypted bundle, the biometric vault
// key package and the security settings. Synchronous; the app calls it on the vault worker.
class VaultStorage {
public:
    virtual ~VaultStorage() = default;

    virtual std::optional<EncryptedVaultBundle> readLocalVault() = 0;
    virtual void writeLocalVault(const EncryptedVaultBundle& bundle) = 0;
    virtual bool hasLocalVault() = 0;
    virtual std::optional<QString> readBiometricVaultKeyPackage() = 0;
    virtual void writeBiometricVaultKeyPackage(const QString& package) = 0;
    virtual void deleteBiometricVaultKeyPackage() = 0;
    virtual void writeSecuritySetting(const QString& name, const QString& value) = 0;

protected:
    VaultStorage() = default;
    VaultStorage(const VaultStorage&) = default;
    VaultStorage& operator=(const VaultStorage&) = default;
};

}  // namespace nimbral
