#pragma once

#include "app/settings/SettingsBackend.h"
#include "core/auth/BiometricAuth.h"

#include <QObject>
#include <QStringList>

namespace nimbral::test {

// The platform's biometric service, scripted: the availability is whatever `current` holds, and
// a prompt stays open until answer() is called.
class FakeBiometricPlatform : public QObject, public BiometricAuth {
    Q_OBJECT

public:
    explicit FakeBiometricPlatform(
        BiometricAvailability availability = BiometricAvailability::unavailable)
        : current(availability) {}

    BiometricAvailability current;
    int availabilityReads = 0;
    // The reason text of every prompt shown.
    QStringList prompts;
    int openPrompts = 0;

    QCoro::Task<BiometricAvailability> availability() override;
    QCoro::Task<BiometricAuthResult> authenticate(QString reason) override;

    // Ends the open prompts as passed or not.
    void answer(bool passed) { Q_EMIT answered(passed); }

Q_SIGNALS:
    void answered(bool passed);
};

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
    bool importFails = false;
    bool holdImport = false;
    int importsWaiting = 0;
    QString backupText = QStringLiteral("{\"backup\":1}");
    QStringList importedTexts;

    void releaseImport() { Q_EMIT importReleased(); }

    QCoro::Task<bool> hasBiometricUnlockPackage() override;
    QCoro::Task<void> enableBiometricUnlock() override;
    QCoro::Task<void> disableBiometricUnlock() override;
    QCoro::Task<QString> exportEncryptedBackup() override;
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
