// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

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
