#include "app/workspace/CoreWorkspaceBackend.h"

#include "core/vault/AsyncVaultRepository.h"

namespace nimbral {

QCoro::Task<Vault> CoreWorkspaceBackend::saveVault(Vault vault) {
    return _repository.saveVault(std::move(vault));
}

}  // namespace nimbral
