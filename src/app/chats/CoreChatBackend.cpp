// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/chats/CoreChatBackend.h"

#include "core/crypto/ChatCrypto.h"
#include "core/vault/AsyncVaultRepository.h"
#include "core/worker/OffThread.h"

namespace nimbral {

QCoro::Task<ChatIdentity> CoreChatBackend::createChatIdentity() {
    return _repository.createChatIdentity();
}

QCoro::Task<QString> CoreChatBackend::encryptChatPayload(QString plaintext,
                                                         QString recipientPublicKey) {
    return _repository.encryptChatPayload(std::move(plaintext), std::move(recipientPublicKey));
}

QCoro::Task<QString> CoreChatBackend::decryptChatPayload(QString sealedPayload,
                                                         QString privateKey) {
    return _repository.decryptChatPayload(std::move(sealedPayload), std::move(privateKey));
}

QCoro::Task<QString> CoreChatBackend::chatPublicKeyOf(QString privateKey) {
    // Needs no vault state: off the UI thread, without waiting for the vault worker's queue.
    return runOffThread([privateKey = std::move(privateKey)] {
        return chatcrypto::publicKeyOf(SodiumLibrary::load(), privateKey);
    });
}

}  // namespace nimbral
