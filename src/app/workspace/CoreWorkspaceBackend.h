#pragma once

#include "app/workspace/VaultWorkspaceBackend.h"

namespace nimbral {

class AsyncVaultRepository;
class SyncSessionStore;

// The workspace's calls into the core through the repository's asynchronous surface: each runs
// on the serial vault worker, so a large save never blocks the window.
class CoreWorkspaceBackend final : public VaultWorkspaceBackend {
public:
    // The session store is used only on the repository's worker.
    CoreWorkspaceBackend(AsyncVaultRepository& repository, SyncSessionStore& sessions)
        : _repository(repository), _sessions(sessions) {}

    QCoro::Task<Vault> saveVault(Vault vault) override;
    QCoro::Task<QByteArray> encodeAttachmentData(QByteArray bytes) override;
    QCoro::Task<QByteArray> decodeAttachmentData(QByteArray base64Data) override;
    QCoro::Task<bool> hasSyncAccount() override;

private:
    AsyncVaultRepository& _repository;
    SyncSessionStore& _sessions;
};

}  // namespace nimbral
