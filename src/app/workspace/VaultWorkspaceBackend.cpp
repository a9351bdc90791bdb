/*
 * Default attachment codec that always fails; the co_return after each throw makes a coroutine, so
 * the exception surfaces at the caller's co_await.
 */
#include "app/workspace/VaultWorkspaceBackend.h"

#include "core/crypto/VaultCryptoExceptions.h"

namespace nimbral {

QCoro::Task<QByteArray> VaultWorkspaceBackend::encodeAttachmentData(QByteArray) {
    throw VaultCryptoUnavailableException();
    co_return QByteArray();
}

QCoro::Task<QByteArray> VaultWorkspaceBackend::decodeAttachmentData(QByteArray) {
    throw VaultCryptoUnavailableException();
    co_return QByteArray();
}

}  // namespace nimbral
