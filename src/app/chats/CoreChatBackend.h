// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/chats/ChatBackend.h"

namespace nimbral {

class AsyncVaultRepository;

// The chats' calls into the core: sealing and opening on the serial vault worker, the public
// key of a private key off the UI thread.
class CoreChatBackend final : public ChatBackend {
public:
    explicit CoreChatBackend(AsyncVaultRepository& repository) : _repository(repository) {}

    QCoro::Task<ChatIdentity> createChatIdentity() override;
    QCoro::Task<QString> encryptChatPayload(QString plaintext, QString recipientPublicKey) override;
    QCoro::Task<QString> decryptChatPayload(QString sealedPayload, QString privateKey) override;
    QCoro::Task<QString> chatPublicKeyOf(QString privateKey) override;

private:
    AsyncVaultRepository& _repository;
};

}  // namespace nimbral
