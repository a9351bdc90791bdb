// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/settings/SettingsBackend.h"

namespace nimbral {

class AsyncVaultRepository;

// The settings dialog's calls into the core through the repository's asynchronous surface, so
// each runs on the serial vault worker after everything submitted before it (an export after the
// save that a flush has just submitted).
class CoreSettingsBackend final : public SettingsBackend {
public:
    explicit CoreSettingsBackend(AsyncVaultRepository& repository) : _repository(repository) {}

    QCoro::Task<bool> hasBiometricUnlockPackage() override;
    QCoro::Task<void> enableBiometricUnlock() override;
    QCoro::Task<void> disableBiometricUnlock() override;
    QCoro::Task<QString> exportEncryptedBackup() override;
    QCoro::Task<bool> readsAsEncryptedBackup(QString text) override;
    QCoro::Task<bool> backupIsOpenVault(QString text) override;
    QCoro::Task<void> importEncryptedBackup(QString text) override;

private:
    AsyncVaultRepository& _repository;
};

}  // namespace nimbral
