// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/crypto/EncryptedVaultBundle.h"
#include "core/models/Timestamp.h"

#include <QString>

#include <optional>

namespace nimbral {

// One vault version stored on the sync service.
struct RemoteVault {
    qint64 version = 0;
    EncryptedVaultBundle bundle;
};

// The answer to a user lookup: the user's published chat public key, if any.
struct ChatUser {
    std::optional<QString> publicKey;
};

// A contact relation created on the service.
struct ChatContact {
    QString id;
};

// One message relayed by the service.
struct ChatMessage {
    QString id;
    QString senderUserId;
    // "" when the service sent none.
    QString encryptedPayload;
    QString clientMessageId;
    Timestamp createdAt;
};

}  // namespace nimbral
