#include "app/sync/SyncState.h"

#include "app/common/DetachedTask.h"
#include "app/sync/SyncMessages.h"
#include "app/workspace/VaultWorkspace.h"
#include "app/workspace/VaultWorkspaceBackend.h"

namespace nimbral {

SyncState::SyncState(VaultWorkspace& workspace, VaultWorkspaceBackend& backend, QObject* parent)
    : QObject(parent),
      _workspace(&workspace),
      _backend(backend),
      _trustedDevices(workspace.vault().devices) {}

void SyncState::openSyncDialog() {}

void SyncState::revokeOtherDevices() {
    detach(_revokeOtherDevices());
}

QCoro::Task<> SyncState::_revokeOtherDevices() {
    QPointer<SyncState> self(this);
    VaultWorkspaceBackend& backend = _backend;
    // A store that cannot be read holds no usable account either.
    bool hasAccount = false;
    try {
        QCoro::Task<bool> read = backend.hasSyncAccount();
        hasAccount = co_await std::move(read);
    } catch (...) {
    }
    if (!self || !_workspace || _workspace->isEnded()) {
        co_return;
    }
    if (!hasAccount) {
        _workspace->_showSnack(QString::fromUtf16(syncmessages::signInFirst));
    }
}

}  // namespace nimbral
