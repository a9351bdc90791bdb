// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/crypto/AttachmentDataCodec.h"

#include "core/crypto/SecretCodec.h"

namespace nimbral::attachmentdata {

QByteArray encode(const SodiumLibrary& sodium, QByteArray bytes) {
    QByteArray text = secret::toBase64(sodium, bytes);
    // Only an unshared buffer is wiped: wiping a shared one would first copy it.
    if (bytes.isDetached()) {
        sodium.wipe(bytes);
    }
    return text;
}

QByteArray decode(const SodiumLibrary& sodium, const QByteArray& base64Data) {
    return secret::fromBase64(sodium, base64Data);
}

}  // namespace nimbral::attachmentdata
