// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/fakes/FakeVaultAccessBackend.h"

#include "support/fakes/HeldCalls.h"

namespace nimbral::test {

Vault FakeVaultAccessBackend::sampleVault() {
    return Vault::empty(Timestamp::fromMicrosecondsSinceEpoch(1'700'000'000'000'000, false));
}

void FakeVaultAccessBackend::releaseAll() {
    releaseHeldCalls(hold, waiting, [this] { release(); });
}

QCoro::Task<bool> FakeVaultAccessBackend::masterPasswordChangedElsewhere() {
    co_return bool(changedElsewhere);
}

QCoro::Task<> FakeVaultAccessBackend::step(QString call, std::exception_ptr error) {
    calls << call;
    if (hold) {
        ++waiting;
        auto release = qCoro(this, &FakeVaultAccessBackend::released);
        co_await std::move(release);
        --waiting;
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

QCoro::Task<bool> FakeVaultAccessBackend::hasLocalVault() {
    QCoro::Task<> call = step(QStringLiteral("hasLocalVault"), hasVaultError);
    co_await call;
    co_return bool(hasVault);
}

QCoro::Task<bool> FakeVaultAccessBackend::hasBiometricUnlockPackage() {
    QCoro::Task<> call = step(QStringLiteral("hasBiometricUnlockPackage"), nullptr);
    co_await call;
    if (holdPackage) {
        auto released = qCoro(this, &FakeVaultAccessBackend::packageReleased);
        co_await std::move(released);
    }
    if (packageError) {
        std::rethrow_exception(packageError);
    }
    co_return bool(hasPackage);
}

QCoro::Task<Vault> FakeVaultAccessBackend::createEmptyVault(QString masterPassword,
                                                            std::optional<QString> recoveryKey) {
    QCoro::Task<> call =
        step(QStringLiteral("createEmptyVault(%1,%2)")
                 .arg(masterPassword, recoveryKey.value_or(QStringLiteral("<none>"))),
             createError);
    co_await call;
    co_return sampleVault();
}

QCoro::Task<Vault> FakeVaultAccessBackend::unlockWithMasterPassword(QString masterPassword) {
    QCoro::Task<> call =
        step(QStringLiteral("unlockWithMasterPassword(%1)").arg(masterPassword), unlockError);
    co_await call;
    co_return sampleVault();
}

QCoro::Task<Vault> FakeVaultAccessBackend::unlockWithRecoveryKey(QString recoveryKey) {
    QCoro::Task<> call =
        step(QStringLiteral("unlockWithRecoveryKey(%1)").arg(recoveryKey), recoveryError);
    co_await call;
    co_return sampleVault();
}

QCoro::Task<> FakeVaultAccessBackend::rotateMasterPassword(Vault vault, QString newMasterPassword,
                                                           QString recoveryKey) {
    const bool sameVault = vault == sampleVault();
    QCoro::Task<> call =
        step(QStringLiteral("rotateMasterPassword(%1,%2,%3)")
                 .arg(sameVault ? QStringLiteral("vault") : QStringLiteral("other"),
                      newMasterPassword, recoveryKey),
             rotateError);
    co_await call;
}

QCoro::Task<Vault> FakeVaultAccessBackend::unlockWithBiometricPackage() {
    QCoro::Task<> call = step(QStringLiteral("unlockWithBiometricPackage"), biometricUnlockError);
    co_await call;
    co_return sampleVault();
}

QCoro::Task<bool> FakeVaultAccessBackend::biometricsAvailable() {
    QCoro::Task<> call = step(QStringLiteral("biometricsAvailable"), nullptr);
    co_await call;
    co_return bool(biometrics);
}

QCoro::Task<bool> FakeVaultAccessBackend::authenticate(QString reason) {
    QCoro::Task<> call = step(QStringLiteral("authenticate(%1)").arg(reason), nullptr);
    co_await call;
    co_return bool(confirmPrompt);
}

}  // namespace nimbral::test
