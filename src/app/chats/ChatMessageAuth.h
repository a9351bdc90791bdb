// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace nimbral {

// Makes and checks the authenticators of chat messages between the holder of a private key and
// the holder of a public key (both Base64). The production form runs the core's chat crypto
// (libsodium) off the UI thread; tests script it. Malformed keys fail the task.
struct ChatMessageAuth {
    std::function<QCoro::Task<QString>(QByteArray message, QString privateKey,
                                       QString peerPublicKey)>
        make;
    std::function<QCoro::Task<bool>(QByteArray message, QString authenticator, QString privateKey,
                                    QString peerPublicKey)>
        check;

    // Over the process's libsodium; a library that cannot be loaded fails each call.
    static ChatMessageAuth sodium();
};

}  // namespace nimbral
