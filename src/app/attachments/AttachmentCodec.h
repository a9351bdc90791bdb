// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>

namespace nimbral {

// An attached file's bytes to the vault's Base64 text and back, through the crypto's
// constant-time codec on the vault worker. Decoding text that is not valid Base64 fails. A codec
// without a crypto fails both, as the crypto does when libsodium is missing.
class AttachmentCodec {
public:
    virtual ~AttachmentCodec() = default;

    virtual QCoro::Task<QByteArray> encodeAttachmentData(QByteArray bytes);
    virtual QCoro::Task<QByteArray> decodeAttachmentData(QByteArray base64Data);

protected:
    AttachmentCodec() = default;
    AttachmentCodec(const AttachmentCodec&) = default;
    AttachmentCodec& operator=(const AttachmentCodec&) = default;
};

}  // namespace nimbral
