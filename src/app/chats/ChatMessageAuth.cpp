// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/chats/ChatMessageAuth.h"

#include "core/crypto/ChatCrypto.h"
#include "core/worker/OffThread.h"

#include <utility>

namespace nimbral {

ChatMessageAuth ChatMessageAuth::sodium() {
    return ChatMessageAuth{
        .make = [](QByteArray message, QString privateKey,
                   QString peerPublicKey) -> QCoro::Task<QString> {
            return runOffThread([message = std::move(message), privateKey = std::move(privateKey),
                                 peerPublicKey = std::move(peerPublicKey)] {
                return chatcrypto::authenticate(SodiumLibrary::load(), message, privateKey,
                                                peerPublicKey);
            });
        },
        .check = [](QByteArray message, QString authenticator, QString privateKey,
                    QString peerPublicKey) -> QCoro::Task<bool> {
            return runOffThread(
                [message = std::move(message), authenticator = std::move(authenticator),
                 privateKey = std::move(privateKey), peerPublicKey = std::move(peerPublicKey)] {
                    return chatcrypto::verifyAuthenticator(
                        SodiumLibrary::load(), message, authenticator, privateKey, peerPublicKey);
                });
        }};
}

}  // namespace nimbral
