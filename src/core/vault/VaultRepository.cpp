// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/vault/VaultRepository.h"

#include "core/crypto/MasterPackageStamp.h"
#include "core/storage/SecureKeyValueStore.h"
#include "core/vault/EncryptedBackup.h"

#include <QDateTime>

namespace nimbral {

namespace {

const QString changedElsewhereSetting = QStringLiteral("masterPasswordChangedElsewhere");

// The bundle with its master package stamped as the change after `previous`'s, made at `now`,
// and authenticated with its kdf under the current vault key.
EncryptedVaultBundle stampedAsNextChange(VaultCrypto& crypto, EncryptedVaultBundle bundle,
                                         const EncryptedVaultBundle& previous,
                                         const Timestamp& now) {
    const masterpackage::Stamp next = masterpackage::nextChange(
        masterpackage::stampOf(*previous.masterPackage), now.toUtc(), crypto.currentVaultKeyId());
    bundle.masterPackage = EncryptedVaultBundle::makeObject(crypto.authenticatedMasterPackage(
        *bundle.kdf, masterpackage::stamped(*bundle.masterPackage, next)));
    return bundle;
}

void switchBiometricsOff(VaultStorage& storage) {
    storage.deleteBiometricVaultKeyPackage();
    storage.writeSecuritySetting(QStringLiteral("biometricsEnabled"), QStringLiteral("false"));
}

}  // namespace

VaultRepository::VaultRepository(VaultStorage& storage, VaultCrypto& crypto, Clock now)
    : _storage(storage), _crypto(crypto), _now(std::move(now)) {}

EncryptedVaultBundle VaultRepository::requireLocalVault() {
    std::optional<EncryptedVaultBundle> bundle = _storage.readLocalVault();
    if (!bundle) {
        throw VaultRepositoryException("NO_LOCAL_VAULT");
    }
    return std::move(*bundle);
}

bool VaultRepository::hasLocalVault() {
    return _storage.hasLocalVault();
}

bool VaultRepository::hasBiometricUnlockPackage() {
    try {
        return _storage.readBiometricVaultKeyPackage().has_value();
    } catch (const SecureStorageException&) {
        return false;
    }
}

Vault VaultRepository::createEmptyVault(const QString& masterPassword,
                                        const std::optional<QString>& recoveryKey) {
    const Vault vault = Vault::empty(_now());
    _storage.writeLocalVault(_crypto.createVault(masterPassword, recoveryKey, vault));
    return vault;
}

QByteArray VaultRepository::requireLocalVaultText() {
    std::optional<QByteArray> text = _storage.readLocalVaultText();
    if (!text) {
        throw VaultRepositoryException("NO_LOCAL_VAULT");
    }
    return std::move(*text);
}

// The stored text goes to the crypto as it is: a large vault's ciphertext is read from it where
// it is, not copied into a bundle first.
Vault VaultRepository::unlockWithMasterPassword(const QString& masterPassword) {
    Vault vault = _crypto.unlockTextWithMasterPassword(requireLocalVaultText(), masterPassword);
    forgetChangeElsewhere();
    return vault;
}

Vault VaultRepository::unlockWithRecoveryKey(const QString& recoveryKey) {
    Vault vault = _crypto.unlockTextWithRecoveryKey(requireLocalVaultText(), recoveryKey);
    forgetChangeElsewhere();
    return vault;
}

bool VaultRepository::masterPasswordChangedElsewhere() {
    try {
        return _storage.readSecuritySetting(changedElsewhereSetting) == QStringLiteral("true");
    } catch (const SecureStorageException&) {
        return false;
    }
}

void VaultRepository::forgetChangeElsewhere() {
    // Told once: the unlock has happened whatever the store says.
    try {
        if (masterPasswordChangedElsewhere()) {
            _storage.writeSecuritySetting(changedElsewhereSetting, QStringLiteral("false"));
        }
    } catch (const SecureStorageException&) {
    }
}

Vault VaultRepository::unlockWithBiometricPackage() {
    const QByteArray text = requireLocalVaultText();
    const std::optional<QString> package = _storage.readBiometricVaultKeyPackage();
    if (!package) {
        throw VaultRepositoryException("NO_BIOMETRIC_PACKAGE");
    }
    Vault vault = _crypto.unlockTextWithBiometricVaultKeyPackage(text, *package);
    forgetChangeElsewhere();
    return vault;
}

Vault VaultRepository::unlockEncryptedVaultWithCurrentKey(const EncryptedVaultBundle& bundle) {
    return _crypto.unlockWithCurrentVaultKey(bundle);
}

bool VaultRepository::opensWithCurrentKey(const EncryptedVaultBundle& bundle) {
    return _crypto.opensWithCurrentVaultKey(bundle);
}

QString VaultRepository::currentVaultKeyId() {
    return _crypto.currentVaultKeyId();
}

Vault VaultRepository::rotateMasterPassword(const Vault& vault, const QString& newMasterPassword,
                                            const std::optional<QString>& recoveryKey) {
    requireLocalVault();
    const EncryptedVaultBundle stored = requireLocalVault();
    const Vault stamped = vault.copyWith(_now());
    EncryptedVaultBundle rotated =
        _crypto.rotateMasterPassword(newMasterPassword, recoveryKey, stamped);
    _storage.writeLocalVault(stampedAsNextChange(_crypto, std::move(rotated), stored, _now()));
    return stamped;
}

Vault VaultRepository::changeMasterPassword(const Vault& vault,
                                            const QString& currentMasterPassword,
                                            const QString& newMasterPassword) {
    std::optional<EncryptedVaultBundle> read = _storage.readLocalVaultKeys();
    if (!read) {
        throw VaultRepositoryException("NO_LOCAL_VAULT");
    }
    const EncryptedVaultBundle stored = std::move(*read);
    EncryptedVaultBundle changed =
        _crypto.changeMasterPassword(stored, currentMasterPassword, newMasterPassword);
    return storeWithKeys(vault, stampedAsNextChange(_crypto, std::move(changed), stored, _now()));
}

Vault VaultRepository::saveVault(const Vault& vault) {
    // Only the key packages and settings are carried over; the old vault package, as large as
    // the vault, is not even read.
    std::optional<EncryptedVaultBundle> read = _storage.readLocalVaultKeys();
    if (!read) {
        throw VaultRepositoryException("NO_LOCAL_VAULT");
    }
    return storeWithKeys(vault, *read);
}

Vault VaultRepository::saveMergedVault(const Vault& vault, const EncryptedVaultBundle& cloud) {
    std::optional<EncryptedVaultBundle> read = _storage.readLocalVaultKeys();
    if (!read) {
        throw VaultRepositoryException("NO_LOCAL_VAULT");
    }
    EncryptedVaultBundle keys = std::move(*read);
    // Only a package stamped with this vault's key is taken: one of another key (or none, as
    // packages made with a vault have) would leave the vault under a key no password opens. And
    // only with the stamp authenticated under that key: the sync service could raise an old
    // package's stamp and bring back a password that was changed because it was seen.
    bool adopted = false;
    if (cloud.masterPackage != nullptr && cloud.kdf != nullptr && keys.masterPackage != nullptr &&
        masterpackage::stampOf(*cloud.masterPackage).vaultKeyId == _crypto.currentVaultKeyId() &&
        _crypto.isAuthenticMasterPackage(*cloud.kdf, *cloud.masterPackage) &&
        masterpackage::isLaterChange(*cloud.masterPackage, *keys.masterPackage)) {
        keys.kdf = cloud.kdf;
        keys.masterPackage = cloud.masterPackage;
        adopted = true;
    }
    const Vault stored = storeWithKeys(vault, keys);
    if (adopted) {
        // The vault is stored under the new password already; only the notice may be lost.
        try {
            _storage.writeSecuritySetting(changedElsewhereSetting, QStringLiteral("true"));
        } catch (const SecureStorageException&) {
        }
    }
    return stored;
}

Vault VaultRepository::storeWithKeys(const Vault& vault, const EncryptedVaultBundle& keys) {
    const Vault stamped = vault.copyWith(_now());
    // Encrypted as it is written into the file: a large vault's JSON, ciphertext and bundle
    // text are never held whole.
    _storage.streamLocalVault(
        [&](CompactJsonWriter& writer) { _crypto.writeUpdatedVault(keys, stamped, writer); });
    return stamped;
}

void VaultRepository::replaceEncryptedVault(const EncryptedVaultBundle& bundle) {
    _storage.writeLocalVault(bundle);
}

std::optional<QString> VaultRepository::replaceEncryptedVaultKeepingCurrent(
    const EncryptedVaultBundle& bundle) {
    std::optional<QString> kept = keepCurrentVault();
    _storage.writeLocalVault(bundle);
    return kept;
}

std::optional<QString> VaultRepository::keepCurrentVault() {
    // File names cannot hold ":" everywhere; the local time reads naturally in a folder listing.
    const QString time = QDateTime::fromMSecsSinceEpoch(_now().microsecondsSinceEpoch() / 1000)
                             .toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    return _storage.keepReplacedVault(time);
}

void VaultRepository::enableBiometricUnlock() {
    _storage.writeBiometricVaultKeyPackage(_crypto.createBiometricVaultKeyPackage());
    _storage.writeSecuritySetting(QStringLiteral("biometricsEnabled"), QStringLiteral("true"));
}

void VaultRepository::disableBiometricUnlock() {
    switchBiometricsOff(_storage);
}

ChatIdentity VaultRepository::createChatIdentity() {
    return _crypto.createChatIdentity();
}

QString VaultRepository::encryptChatPayload(const QString& plaintext,
                                            const QString& recipientPublicKey) {
    return _crypto.encryptChatPayload(plaintext, recipientPublicKey);
}

QString VaultRepository::decryptChatPayload(const QString& sealedPayload,
                                            const QString& ownPrivateKey) {
    return _crypto.decryptChatPayload(sealedPayload, ownPrivateKey);
}

QByteArray VaultRepository::encodeAttachmentData(QByteArray bytes) {
    return _crypto.encodeAttachmentData(std::move(bytes));
}

QByteArray VaultRepository::decodeAttachmentData(const QByteArray& base64Data) {
    return _crypto.decodeAttachmentData(base64Data);
}

QString VaultRepository::exportEncryptedBackup() {
    return QString::fromUtf8(EncryptedBackup::write(requireLocalVault(), _now()));
}

void VaultRepository::importEncryptedBackup(const QString& text) {
    const EncryptedVaultBundle imported = EncryptedBackup::read(text.toUtf8());
    // No import destroys the only copy of the vault it replaces.
    keepCurrentVault();
    _storage.writeLocalVault(imported);
    // From here the import has happened: the stored vault is the backup's. A store that cannot
    // be reached keeps no biometric package to remove, and reporting the import as failed would
    // let the caller go on saving the replaced vault over the imported one.
    try {
        switchBiometricsOff(_storage);
    } catch (const std::exception&) {
    }
}

}  // namespace nimbral
