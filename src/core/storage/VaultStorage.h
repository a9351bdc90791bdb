// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/crypto/EncryptedVaultBundle.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace nimbral {

// Where the device keeps its persistent vault state: the encrypted bundle, the biometric vault
// key package and the security settings. Synchronous; the app calls it on the vault worker.
class VaultStorage {
public:
    virtual ~VaultStorage() = default;

    virtual std::optional<EncryptedVaultBundle> readLocalVault() = 0;
    // The stored bundle as its JSON text, for a caller that reads it its own way (the unlock,
    // which leaves a large vault's ciphertext in it). By default the bundle read and written out.
    virtual std::optional<QByteArray> readLocalVaultText() {
        const std::optional<EncryptedVaultBundle> bundle = readLocalVault();
        if (!bundle) {
            return std::nullopt;
        }
        return bundle->toJsonText();
    }
    // The stored bundle without its vault package (vault null), for a caller that replaces that
    // package (the save): the same checks and errors as readLocalVault, but a storage may leave
    // the package's ciphertext unread in its file. By default readLocalVault's, the package let go.
    virtual std::optional<EncryptedVaultBundle> readLocalVaultKeys() {
        std::optional<EncryptedVaultBundle> bundle = readLocalVault();
        if (bundle) {
            bundle->vault.reset();
        }
        return bundle;
    }
    virtual void writeLocalVault(const EncryptedVaultBundle& bundle) = 0;
    // Stores the bundle whose JSON write gives the writer it is handed, for a bundle made as it
    // is written (the save of the vault): a storage with a file streams it there, so that the
    // bundle's text is never held whole. When write throws, the stored bundle stays as it was.
    // By default the text is collected, read and stored by writeLocalVault.
    using BundleText = std::function<void(CompactJsonWriter&)>;
    virtual void streamLocalVault(const BundleText& write) {
        QByteArray text;
        CompactJsonWriter writer(text);
        write(writer);
        writeLocalVault(EncryptedVaultBundle::fromJsonText(text));
    }
    virtual bool hasLocalVault() = 0;
    virtual std::optional<QString> readBiometricVaultKeyPackage() = 0;
    virtual void writeBiometricVaultKeyPackage(const QString& package) = 0;
    virtual void deleteBiometricVaultKeyPackage() = 0;
    virtual void writeSecuritySetting(const QString& name, const QString& value) = 0;
    virtual std::optional<QString> readSecuritySetting(const QString& name) = 0;
    // Keeps a copy of the stored vault beside it before a download replaces it, under a name
    // with the time of replacement, so that it can still be opened by hand. Gives where the copy
    // went, or nothing when there was no vault or the storage keeps no files.
    virtual std::optional<QString> keepReplacedVault(const QString& timeOfReplacement) {
        (void)timeOfReplacement;
        return std::nullopt;
    }

protected:
    VaultStorage() = default;
    VaultStorage(const VaultStorage&) = default;
    VaultStorage& operator=(const VaultStorage&) = default;
};

}  // namespace nimbral
