#pragma once

#include "core/models/Vault.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

namespace nimbral {

// What the workspace asks of the vault core, as tasks the UI thread awaits. The production form
// (CoreWorkspaceBackend) runs every call on the serial vault worker; tests script it. Failures
// arrive as the core's own exceptions.
class VaultWorkspaceBackend {
public:
    virtual ~VaultWorkspaceBackend() = default;

    // Encrypts the vault under the current vault key and stores it; gives the stored copy, whose
    // updatedAt is the time of the save.
    virtual QCoro::Task<Vault> saveVault(Vault vault) = 0;
    // Whether a sync account is stored on this device (read on the vault worker).
    virtual QCoro::Task<bool> hasSyncAccount() = 0;

    // An attached file's bytes to the vault's Base64 text and back, through the crypto's
    // constant-time codec on the vault worker. Decoding text that is not valid Base64 fails. A
    // backend without a crypto fails both, as the crypto does when libsodium is missing.
    virtual QCoro::Task<QByteArray> encodeAttachmentData(QByteArray bytes);
    virtual QCoro::Task<QByteArray> decodeAttachmentData(QByteArray base64Data);

protected:
    VaultWorkspaceBackend() = default;
    VaultWorkspaceBackend(const VaultWorkspaceBackend&) = default;
    VaultWorkspaceBackend& operator=(const VaultWorkspaceBackend&) = default;
};

}  // namespace nimbral
