// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/storage/SecureKeyValueStore.h"
#include "core/storage/VaultStorage.h"

#include <QProcessEnvironment>

namespace nimbral {

class PlatformSecureKeyValueStore;

// Keeps the encrypted bundle in the vault file and the smaller items in the secure store. Over
// the platform store the bundle lives in the file; an earlier installation's bundle found under
// "qb.localVault" is moved into the file on first read. Without a file (an in-memory store in
// tests) the bundle lives under "qb.localVault".
class SecureVaultStorage : public VaultStorage {
public:
    static constexpr const char* kLocalVaultKey = "qb.localVault";
    static constexpr const char* kBiometricPackageKey = "qb.biometricVaultKeyPackage";
    static constexpr const char* kSecuritySettingPrefix = "qb.security.";

    // The data folder: APPDATA/Nimbral when APPDATA is set and not empty, else HOME/.nimbral, or
    // .nimbral in the current folder when HOME is not set either. Joined with the platform's
    // separator.
    static QString dataFolder(const QProcessEnvironment& environment);
    static QString vaultFilePath(const QProcessEnvironment& environment);

    // The app's storage: the platform store with the vault file in the data folder.
    static SecureVaultStorage forPlatformStore(
        PlatformSecureKeyValueStore& store,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

    // With vaultFile empty, the bundle lives in the store.
    SecureVaultStorage(SecureKeyValueStore& store, QString vaultFile);

    std::optional<EncryptedVaultBundle> readLocalVault() override;
    // The vault file's bytes as they are (or the earlier location's value, moved to the file).
    std::optional<QByteArray> readLocalVaultText() override;
    // The vault file mapped and read through copies of its long texts: the vault's ciphertext,
    // most of the file, is scanned a piece at a time and never held.
    std::optional<EncryptedVaultBundle> readLocalVaultKeys() override;
    void writeLocalVault(const EncryptedVaultBundle& bundle) override;
    // Into the vault file a chunk at a time, through the atomic writer.
    void streamLocalVault(const BundleText& write) override;
    bool hasLocalVault() override;
    std::optional<QString> readBiometricVaultKeyPackage() override;
    void writeBiometricVaultKeyPackage(const QString& package) override;
    void deleteBiometricVaultKeyPackage() override;
    void writeSecuritySetting(const QString& name, const QString& value) override;
    std::optional<QString> readSecuritySetting(const QString& name) override;
    // The copy goes beside the vault file as "vault-replaced-<time>.json" (a number is added when
    // that name is taken); the bytes are the stored bundle's, so the copy opens like the vault.
    std::optional<QString> keepReplacedVault(const QString& timeOfReplacement) override;

    const QString& vaultFile() const { return _vaultFile; }

private:
    void writeVaultFile(QByteArrayView text);
    // The earlier location is emptied once the file holds the bundle.
    void forgetLegacyBundle();
    std::optional<QString> readLegacyBundleText();

    SecureKeyValueStore* _store;
    QString _vaultFile;
};

}  // namespace nimbral
