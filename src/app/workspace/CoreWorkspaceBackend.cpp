// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/workspace/CoreWorkspaceBackend.h"

#include "core/vault/AsyncVaultRepository.h"

namespace nimbral {

QCoro::Task<Vault> CoreWorkspaceBackend::saveVault(Vault vault) {
    return _repository.saveVault(std::move(vault));
}

QCoro::Task<Vault> CoreWorkspaceBackend::saveMergedVault(Vault vault, EncryptedVaultBundle cloud) {
    // The cloud's vault package, as large as the vault, is not needed for the key packages.
    cloud.vault.reset();
    return _repository.saveMergedVault(std::move(vault), std::move(cloud));
}

QCoro::Task<Vault> CoreWorkspaceBackend::changeMasterPassword(Vault vault,
                                                              QString currentMasterPassword,
                                                              QString newMasterPassword) {
    return _repository.changeMasterPassword(std::move(vault), std::move(currentMasterPassword),
                                            std::move(newMasterPassword));
}

QCoro::Task<QByteArray> CoreWorkspaceBackend::encodeAttachmentData(QByteArray bytes) {
    return _repository.encodeAttachmentData(std::move(bytes));
}

QCoro::Task<QByteArray> CoreWorkspaceBackend::decodeAttachmentData(QByteArray base64Data) {
    return _repository.decodeAttachmentData(std::move(base64Data));
}

}  // namespace nimbral
