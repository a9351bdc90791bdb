#pragma once

#include "app/attachments/AttachmentCodec.h"
#include "core/models/Vault.h"

#include <QCoro/QCoroTask>

namespace nimbral {

// What the open vault's states ask of the vault core, as tasks the UI thread awaits. The
// production form (CoreWorkspaceBackend) runs every call on the serial vault worker; tests script
// it. Failures arrive as the core's own exceptions.
class VaultWorkspaceBackend : public AttachmentCodec {
public:
    // Encrypts the vault under the current vault key and stores it; gives the stored copy, whose
    // updatedAt is the time of the save.
    virtual QCoro::Task<Vault> saveVault(Vault vault) = 0;
};

}  // namespace nimbral
