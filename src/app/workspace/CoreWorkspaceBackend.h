// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/workspace/VaultWorkspaceBackend.h"

namespace nimbral {

class AsyncVaultRepository;

// The workspace's calls into the core through the repository's asynchronous surface: each runs
// on the serial vault worker, so a large save never blocks the window.
class CoreWorkspaceBackend final : public VaultWorkspaceBackend {
public:
    explicit CoreWorkspaceBackend(AsyncVaultRepository& repository) : _repository(repository) {}

    QCoro::Task<Vault> saveVault(Vault vault) override;
    QCoro::Task<Vault> saveMergedVault(Vault vault, EncryptedVaultBundle cloud) override;
    QCoro::Task<Vault> changeMasterPassword(Vault vault, QString currentMasterPassword,
                                            QString newMasterPassword) override;
    QCoro::Task<QByteArray> encodeAttachmentData(QByteArray bytes) override;
    QCoro::Task<QByteArray> decodeAttachmentData(QByteArray base64Data) override;

private:
    AsyncVaultRepository& _repository;
};

}  // namespace nimbral
