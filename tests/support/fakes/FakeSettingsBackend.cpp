// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/fakes/FakeSettingsBackend.h"

#include "core/vault/VaultRepositoryException.h"

#include <QCoro/QCoroSignal>

#include <stdexcept>

namespace nimbral::test {

QCoro::Task<bool> FakeSettingsBackend::hasBiometricUnlockPackage() {
    if (packageUnreadable) {
        throw std::runtime_error("secure storage unavailable");
    }
    co_return bool(package);
}

QCoro::Task<void> FakeSettingsBackend::enableBiometricUnlock() {
    record(QStringLiteral("enable"));
    if (enableFails) {
        throw std::runtime_error("no vault key");
    }
    package = true;
    co_return;
}

QCoro::Task<void> FakeSettingsBackend::disableBiometricUnlock() {
    record(QStringLiteral("disable"));
    if (disableFails) {
        throw std::runtime_error("storage failed");
    }
    package = false;
    co_return;
}

QCoro::Task<QString> FakeSettingsBackend::exportEncryptedBackup() {
    record(QStringLiteral("export"));
    if (exportFails) {
        throw std::runtime_error("no vault");
    }
    if (exportTooLarge) {
        throw VaultRepositoryException("BACKUP_TOO_LARGE");
    }
    co_return QString(backupText);
}

QCoro::Task<bool> FakeSettingsBackend::readsAsEncryptedBackup(QString text) {
    Q_UNUSED(text);
    co_return !backupUnreadable;
}

QCoro::Task<bool> FakeSettingsBackend::backupIsOpenVault(QString text) {
    Q_UNUSED(text);
    co_return !backupOfAnotherVault;
}

QCoro::Task<void> FakeSettingsBackend::importEncryptedBackup(QString text) {
    record(QStringLiteral("import"));
    importedTexts.append(text);
    if (holdImport) {
        ++importsWaiting;
        auto release = qCoro(this, &FakeSettingsBackend::importReleased);
        co_await std::move(release);
        --importsWaiting;
    }
    if (importFails) {
        record(QStringLiteral("import failed"));
        throw std::runtime_error("not a backup");
    }
    record(QStringLiteral("imported"));
}

}  // namespace nimbral::test
