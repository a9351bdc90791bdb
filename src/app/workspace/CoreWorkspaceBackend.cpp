#include "app/workspace/CoreWorkspaceBackend.h"

#include "core/sync/SyncSessionStore.h"
#include "core/vault/AsyncVaultRepository.h"

namespace nimbral {

QCoro::Task<Vault> CoreWorkspaceBackend::saveVault(Vault vault) {
    return _repository.saveVault(std::move(vault));
}

QCoro::Task<bool> CoreWorkspaceBackend::hasSyncAccount() {
    return _repository.worker().run(
        [sessions = &_sessions] { return sessions->readAccount().has_value(); });
}

}  // namespace nimbral
