// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/storage/SecureVaultStorage.h"

#include "core/files/AtomicFileWriter.h"
#include "core/json/LargeBuffers.h"
#include "core/storage/PlatformSecureKeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace nimbral {

namespace {

const QString kLocalVault = QString::fromLatin1(SecureVaultStorage::kLocalVaultKey);
const QString kBiometricPackage = QString::fromLatin1(SecureVaultStorage::kBiometricPackageKey);

QString joinPath(const QString& folder, const QString& name) {
    return folder + QDir::separator() + name;
}

// The whole file in one buffer of its size (readAll grows its buffer step by step for large
// files); a file that grew meanwhile is read to its end all the same.
QByteArray readWhole(QFile& file) {
    QByteArray text = largebuffers::uninitialized(file.size());
    qsizetype filled = 0;
    while (filled < text.size()) {
        const qint64 got = file.read(text.data() + filled, text.size() - filled);
        if (got < 0) {
            throw FileAccessException("cannot read " + file.fileName().toStdString());
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    text.truncate(filled);
    text.append(file.readAll());
    return text;
}

}  // namespace

QString SecureVaultStorage::dataFolder(const QProcessEnvironment& environment) {
    const QString appData = environment.value(QStringLiteral("APPDATA"));
    if (!appData.isEmpty()) {
        return joinPath(appData, QStringLiteral("Nimbral"));
    }
    if (environment.contains(QStringLiteral("HOME")) &&
        environment.value(QStringLiteral("HOME")).isEmpty()) {
        // An empty HOME would put the vault at the root of the file system.
        throw FileAccessException("HOME is set but empty: set it to your home folder");
    }
    const QString home = environment.contains(QStringLiteral("HOME"))
                             ? environment.value(QStringLiteral("HOME"))
                             : QDir::currentPath();
    return joinPath(home, QStringLiteral(".nimbral"));
}

QString SecureVaultStorage::vaultFilePath(const QProcessEnvironment& environment) {
    return joinPath(dataFolder(environment), QStringLiteral("vault.json"));
}

SecureVaultStorage SecureVaultStorage::forPlatformStore(PlatformSecureKeyValueStore& store,
                                                        const QProcessEnvironment& environment) {
    return SecureVaultStorage(store, vaultFilePath(environment));
}

SecureVaultStorage::SecureVaultStorage(SecureKeyValueStore& store, QString vaultFile)
    : _store(&store), _vaultFile(std::move(vaultFile)) {}

void SecureVaultStorage::writeVaultFile(QByteArrayView text) {
    AtomicFileWriter::write(_vaultFile, text);
}

// The legacy location is only a place a bundle may have been left by an earlier installation.
// When the secure store cannot be reached at all, nothing can be there for us to use, and
// treating it as empty keeps the vault file usable without a Secret Service.
std::optional<QString> SecureVaultStorage::readLegacyBundleText() {
    try {
        return _store->read(kLocalVault);
    } catch (const SecureStorageException&) {
        return std::nullopt;
    }
}

void SecureVaultStorage::writeLocalVault(const EncryptedVaultBundle& bundle) {
    const QByteArray text = bundle.toJsonText();
    if (_vaultFile.isEmpty()) {
        _store->write(kLocalVault, QString::fromUtf8(text));
        return;
    }
    writeVaultFile(text);
    forgetLegacyBundle();
}

void SecureVaultStorage::streamLocalVault(const BundleText& write) {
    if (_vaultFile.isEmpty()) {
        VaultStorage::streamLocalVault(write);
        return;
    }
    AtomicFileWriter::write(_vaultFile, [&write](const AtomicFileWriter::Writer& file) {
        QByteArray chunk;
        CompactJsonWriter writer(chunk, file);
        write(writer);
        writer.finish();
    });
    forgetLegacyBundle();
}

void SecureVaultStorage::forgetLegacyBundle() {
    // The file now wins on every read, so a store that cannot be reached only leaves a stale
    // copy behind; it must not fail a save that has already reached the disk.
    try {
        _store->remove(kLocalVault);
    } catch (const SecureStorageException&) {
    }
}

std::optional<EncryptedVaultBundle> SecureVaultStorage::readLocalVault() {
    const std::optional<QByteArray> text = readLocalVaultText();
    if (!text) {
        return std::nullopt;
    }
    return EncryptedVaultBundle::fromJsonText(*text);
}

std::optional<EncryptedVaultBundle> SecureVaultStorage::readLocalVaultKeys() {
    if (_vaultFile.isEmpty() || !QFileInfo::exists(_vaultFile)) {
        return VaultStorage::readLocalVaultKeys();
    }
    QFile file(_vaultFile);
    // Unbuffered: the copies go straight from the page cache into the reader's piece.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw FileAccessException("cannot read " + _vaultFile.toStdString());
    }
    const qint64 size = file.size();
    uchar* map = size > 0 ? file.map(0, size) : nullptr;
    if (map == nullptr) {
        EncryptedVaultBundle bundle = EncryptedVaultBundle::fromJsonText(readWhole(file));
        bundle.vault.reset();
        return bundle;
    }
    const QByteArrayView text(reinterpret_cast<const char*>(map), size);
    std::optional<QByteArrayView> ciphertext;
    EncryptedVaultBundle bundle = EncryptedVaultBundle::fromJsonTextLeavingCiphertext(
        text, ciphertext, [&](const char* from, std::size_t bytes, char* out) {
            return file.seek(from - text.data()) && file.read(out, qint64(bytes)) == qint64(bytes);
        });
    // What the package holds instead of its text refers to the mapping, which ends here.
    bundle.vault.reset();
    return bundle;
}

std::optional<QByteArray> SecureVaultStorage::readLocalVaultText() {
    if (!_vaultFile.isEmpty() && QFileInfo::exists(_vaultFile)) {
        QFile file(_vaultFile);
        if (!file.open(QIODevice::ReadOnly)) {
            throw FileAccessException("cannot read " + _vaultFile.toStdString());
        }
        return readWhole(file);
    }

    const std::optional<QString> stored =
        _vaultFile.isEmpty() ? _store->read(kLocalVault) : readLegacyBundleText();
    if (!stored) {
        return std::nullopt;
    }
    QByteArray text = stored->toUtf8();
    if (!_vaultFile.isEmpty()) {
        // Moved before it is parsed: an unreadable earlier value ends up in the file, and the
        // read fails there from now on instead of silently hiding it.
        writeVaultFile(text);
        // The file wins from now on; a store that cannot be reached keeps a stale copy only.
        try {
            _store->remove(kLocalVault);
        } catch (const SecureStorageException&) {
        }
    }
    return text;
}

std::optional<QString> SecureVaultStorage::keepReplacedVault(const QString& timeOfReplacement) {
    if (_vaultFile.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<EncryptedVaultBundle> current = readLocalVault();
    if (!current) {
        return std::nullopt;
    }
    const QString folder = QFileInfo(_vaultFile).absolutePath();
    const QString stem = QStringLiteral("vault-replaced-") + timeOfReplacement;
    QString path = folder + QLatin1Char('/') + stem + QStringLiteral(".json");
    for (int n = 2; QFileInfo::exists(path); ++n) {
        path = folder + QLatin1Char('/') + stem + QLatin1Char('-') + QString::number(n) +
               QStringLiteral(".json");
    }
    AtomicFileWriter::write(path, current->toJsonText());
    return path;
}

bool SecureVaultStorage::hasLocalVault() {
    if (_vaultFile.isEmpty()) {
        return _store->containsKey(kLocalVault);
    }
    if (QFileInfo::exists(_vaultFile)) {
        return true;
    }
    try {
        return _store->containsKey(kLocalVault);
    } catch (const SecureStorageException&) {
        return false;
    }
}

std::optional<QString> SecureVaultStorage::readBiometricVaultKeyPackage() {
    return _store->read(kBiometricPackage);
}

void SecureVaultStorage::writeBiometricVaultKeyPackage(const QString& package) {
    _store->write(kBiometricPackage, package);
}

void SecureVaultStorage::deleteBiometricVaultKeyPackage() {
    _store->remove(kBiometricPackage);
}

void SecureVaultStorage::writeSecuritySetting(const QString& name, const QString& value) {
    _store->write(QString::fromLatin1(kSecuritySettingPrefix) + name, value);
}

std::optional<QString> SecureVaultStorage::readSecuritySetting(const QString& name) {
    return _store->read(QString::fromLatin1(kSecuritySettingPrefix) + name);
}

}  // namespace nimbral
