// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/settings/SettingsBackend.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace nimbral::test {

// A scripted vault core for the settings dialog. Calls are recorded in `log` (shared with the
// workspace's fake core, so that the order of saves and imports shows): "enable", "disable",
// "export", "import" when an import starts, "imported" or "import failed" when it ends. While
// `holdImport` is set an import waits for releaseImport().
class FakeSettingsBackend : public QObject, public SettingsBackend {
    Q_OBJECT

public:
    QStringList* log = nullptr;
    bool package = false;
    bool packageUnreadable = false;
    bool enableFails = false;
    bool disableFails = false;
    bool exportFails = false;
    bool exportTooLarge = false;
    bool importFails = false;
    // readsAsEncryptedBackup answers false.
    bool backupUnreadable = false;
    // backupIsOpenVault answers false.
    bool backupOfAnotherVault = false;
    bool holdImport = false;
    int importsWaiting = 0;
    QString backupText = QStringLiteral("{\"backup\":1}");
    QStringList importedTexts;

    void releaseImport() { Q_EMIT importReleased(); }

    QCoro::Task<bool> hasBiometricUnlockPackage() override;
    QCoro::Task<void> enableBiometricUnlock() override;
    QCoro::Task<void> disableBiometricUnlock() override;
    QCoro::Task<QString> exportEncryptedBackup() override;
    QCoro::Task<bool> readsAsEncryptedBackup(QString text) override;
    QCoro::Task<bool> backupIsOpenVault(QString text) override;
    QCoro::Task<void> importEncryptedBackup(QString text) override;

Q_SIGNALS:
    void importReleased();

private:
    void record(const QString& event) {
        if (log != nullptr) {
            log->append(event);
        }
    }
};

}  // namespace nimbral::test
