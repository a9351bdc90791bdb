// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/access/VaultAccessBackend.h"

#include <QCoro/QCoroSignal>
#include <QObject>
#include <QStringList>

#include <exception>
#include <optional>

namespace nimbral::test {

// A scripted vault core for the session gate. Every call is recorded; a failure set for a call
// is thrown by it; while held, calls wait until release().
class FakeVaultAccessBackend : public QObject, public VaultAccessBackend {
    Q_OBJECT

public:
    bool hasVault = false;
    bool hasPackage = false;
    bool biometrics = true;
    bool confirmPrompt = true;
    std::exception_ptr hasVaultError;
    std::exception_ptr createError;
    std::exception_ptr unlockError;
    std::exception_ptr recoveryError;
    std::exception_ptr rotateError;
    std::exception_ptr biometricUnlockError;
    // The question for the biometric package, as the system's keyring answers it: an error (a
    // dismissed unlock prompt), and a wait of its own until releasePackage() (the prompt is up).
    std::exception_ptr packageError;
    bool holdPackage = false;
    bool hold = false;
    QStringList calls;
    int waiting = 0;

    static Vault sampleVault();

    void release() { Q_EMIT released(); }
    void releasePackage() { Q_EMIT packageReleased(); }
    // Stops holding and lets every held call finish.
    void releaseAll();

    QCoro::Task<bool> hasLocalVault() override;
    QCoro::Task<bool> hasBiometricUnlockPackage() override;
    QCoro::Task<Vault> createEmptyVault(QString masterPassword,
                                        std::optional<QString> recoveryKey) override;
    QCoro::Task<Vault> unlockWithMasterPassword(QString masterPassword) override;
    QCoro::Task<Vault> unlockWithRecoveryKey(QString recoveryKey) override;
    QCoro::Task<> rotateMasterPassword(Vault vault, QString newMasterPassword,
                                       QString recoveryKey) override;
    QCoro::Task<Vault> unlockWithBiometricPackage() override;
    // Not recorded among the calls: the gate asks it beside every load and lock.
    bool changedElsewhere = false;
    QCoro::Task<bool> masterPasswordChangedElsewhere() override;
    QCoro::Task<bool> biometricsAvailable() override;
    QCoro::Task<bool> authenticate(QString reason) override;

Q_SIGNALS:
    void released();
    void packageReleased();

private:
    QCoro::Task<> step(QString call, std::exception_ptr error);
};

}  // namespace nimbral::test
