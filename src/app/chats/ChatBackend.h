// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/crypto/ChatIdentity.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace nimbral {

// What the chats ask of the vault core's chat keys, as tasks the UI thread awaits, apart from
// the sync flows' SyncBackend. The production form (CoreChatBackend) seals and opens on the
// vault worker; tests script it. Failures arrive as the core's own exceptions.
class ChatBackend {
public:
    virtual ~ChatBackend() = default;

    // A new chat key pair.
    virtual QCoro::Task<ChatIdentity> createChatIdentity() = 0;
    // Seals a chat payload to the recipient's public key (Base64); gives the Base64 sealed box.
    virtual QCoro::Task<QString> encryptChatPayload(QString plaintext,
                                                    QString recipientPublicKey) = 0;
    // Opens a Base64 sealed box with the user's private key (Base64); fails when it does not
    // open.
    virtual QCoro::Task<QString> decryptChatPayload(QString sealedPayload, QString privateKey) = 0;
    // The public key (Base64) that belongs to a chat private key (Base64); fails with
    // FormatException for a key that is no X25519 key.
    virtual QCoro::Task<QString> chatPublicKeyOf(QString privateKey) = 0;

protected:
    ChatBackend() = default;
    ChatBackend(const ChatBackend&) = default;
    ChatBackend& operator=(const ChatBackend&) = default;
};

}  // namespace nimbral
