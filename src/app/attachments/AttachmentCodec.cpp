#include "app/attachments/AttachmentCodec.h"

#include "core/crypto/VaultCryptoExceptions.h"

namespace nimbral {

QCoro::Task<QByteArray> AttachmentCodec::encodeAttachmentData(QByteArray) {
    throw VaultCryptoUnavailableException();
    co_return QByteArray();
}

QCoro::Task<QByteArray> AttachmentCodec::decodeAttachmentData(QByteArray) {
    throw VaultCryptoUnavailableException();
    co_return QByteArray();
}

}  // namespace nimbral
