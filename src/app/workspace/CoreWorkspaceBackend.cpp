#include "app/workspace/CoreWorkspaceBackend.h"

#include "core/vault/AsyncVaultRepository.h"

namespace nimbral {

QCoro::Task<Vault> CoreWorkspaceBackend::saveVault(Vault vault) {
    return _repository.saveVault(std::move(vault));
}

QCoro::Task<QByteArray> CoreWorkspaceBackend::encodeAttachmentData(QByteArray bytes) {
    return _repository.encodeAttachmentData(std::move(bytes));
}

QCoro::Task<QByteArray> CoreWorkspaceBackend::decodeAttachmentData(QByteArray base64Data) {
    return _repository.decodeAttachmentData(std::move(base64Data));
}

}  // namespace nimbral
