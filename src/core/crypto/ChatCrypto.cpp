// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/crypto/ChatCrypto.h"

#include "core/crypto/GuardedBytes.h"
#include "core/crypto/SecretCodec.h"
#include "core/crypto/VaultCryptoExceptions.h"
#include "core/json/Base64Codec.h"
#include "core/json/FormatException.h"

namespace nimbral::chatcrypto {

namespace {

constexpr std::size_t kBoxKeyBytes = crypto_box_SECRETKEYBYTES;
constexpr std::size_t kSealBytes = crypto_box_SEALBYTES;

// A public key is not secret: the fast codec decodes it.
QByteArray decodePublicKey(const QString& text) {
    const QByteArray key = base64::decode(text.toStdString());
    if (key.size() != static_cast<qsizetype>(crypto_box_PUBLICKEYBYTES)) {
        throw FormatException("public key must be 32 bytes");
    }
    return key;
}

GuardedBytes decodePrivateKey(const std::shared_ptr<const SodiumLibrary>& sodium,
                              const QString& privateKey) {
    QByteArray keyText = privateKey.toUtf8();
    const ScopedWipe wipeKeyText(*sodium, keyText);
    return secret::fromBase64Guarded(sodium, keyText, kBoxKeyBytes, "private key");
}

constexpr char kAuthContext[] = "qb.chat.message-auth.v1";

// The message authentication key of the pair: BLAKE2b of the context keyed with the pair's
// X25519 shared key.
GuardedBytes pairAuthKey(const std::shared_ptr<const SodiumLibrary>& sodium,
                         const QString& privateKey, const QString& peerPublicKey) {
    const QByteArray publicKey = decodePublicKey(peerPublicKey);
    const GuardedBytes secretKey = decodePrivateKey(sodium, privateKey);
    GuardedBytes shared(sodium, crypto_box_BEFORENMBYTES);
    {
        const GuardedBytes::ReadAccess key = secretKey.read();
        const GuardedBytes::WriteAccess out = shared.write();
        // Fails for a low-order public key, whose shared key is all zeros.
        if (sodium->api().crypto_box_beforenm(
                out.data(), reinterpret_cast<const unsigned char*>(publicKey.constData()),
                key.data()) != 0) {
            throw FormatException("public key is not a usable X25519 key");
        }
    }
    GuardedBytes authKey(sodium, crypto_auth_KEYBYTES);
    {
        const GuardedBytes::ReadAccess key = shared.read();
        const GuardedBytes::WriteAccess out = authKey.write();
        sodium->api().crypto_generichash(
            out.data(), crypto_auth_KEYBYTES, reinterpret_cast<const unsigned char*>(kAuthContext),
            sizeof(kAuthContext) - 1, key.data(), crypto_box_BEFORENMBYTES);
    }
    return authKey;
}

}  // namespace

ChatIdentity createIdentity(const std::shared_ptr<const SodiumLibrary>& sodium) {
    QByteArray publicKey(static_cast<qsizetype>(crypto_box_PUBLICKEYBYTES), Qt::Uninitialized);
    GuardedBytes secretKey(sodium, kBoxKeyBytes);
    {
        const GuardedBytes::WriteAccess out = secretKey.write();
        sodium->api().crypto_box_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                                         out.data());
    }
    ChatIdentity identity;
    identity.publicKey = QString::fromStdString(base64::encode(publicKey));
    const GuardedBytes::ReadAccess key = secretKey.read();
    QByteArray privateText = secret::toBase64(*sodium, key.view());
    const ScopedWipe wipePrivateText(*sodium, privateText);
    identity.privateKey = QString::fromLatin1(privateText);
    return identity;
}

QString publicKeyOf(const std::shared_ptr<const SodiumLibrary>& sodium, const QString& privateKey) {
    const GuardedBytes secretKey = decodePrivateKey(sodium, privateKey);
    QByteArray publicKey(static_cast<qsizetype>(crypto_box_PUBLICKEYBYTES), Qt::Uninitialized);
    const GuardedBytes::ReadAccess key = secretKey.read();
    if (sodium->api().crypto_scalarmult_base(reinterpret_cast<unsigned char*>(publicKey.data()),
                                             key.data()) != 0) {
        throw FormatException("private key is not a valid X25519 key");
    }
    return QString::fromStdString(base64::encode(publicKey));
}

QString encryptPayload(const SodiumLibrary& sodium, const QString& plaintext,
                       const QString& recipientPublicKey) {
    const QByteArray publicKey = decodePublicKey(recipientPublicKey);
    QByteArray message = plaintext.toUtf8();
    const ScopedWipe wipeMessage(sodium, message);
    QByteArray sealed(message.size() + static_cast<qsizetype>(kSealBytes), Qt::Uninitialized);
    if (sodium.api().crypto_box_seal(
            reinterpret_cast<unsigned char*>(sealed.data()),
            reinterpret_cast<const unsigned char*>(message.constData()),
            static_cast<unsigned long long>(message.size()),
            reinterpret_cast<const unsigned char*>(publicKey.constData())) != 0) {
        throw SodiumOperationException("crypto_box_seal failed");
    }
    return QString::fromStdString(base64::encode(sealed));
}

QString decryptPayload(const std::shared_ptr<const SodiumLibrary>& sodium,
                       const QString& sealedPayload, const QString& privateKey) {
    const GuardedBytes secretKey = decodePrivateKey(sodium, privateKey);
    const QByteArray sealed = base64::decode(sealedPayload.toStdString());
    if (sealed.size() < static_cast<qsizetype>(kSealBytes)) {
        throw SodiumDecryptionException("sealed payload is shorter than its overhead");
    }
    unsigned char publicKey[crypto_box_PUBLICKEYBYTES];
    QByteArray message(sealed.size() - static_cast<qsizetype>(kSealBytes), Qt::Uninitialized);
    const ScopedWipe wipeMessage(*sodium, message);
    {
        const GuardedBytes::ReadAccess key = secretKey.read();
        if (sodium->api().crypto_scalarmult_base(publicKey, key.data()) != 0) {
            throw FormatException("private key is not a valid X25519 key");
        }
        if (sodium->api().crypto_box_seal_open(
                reinterpret_cast<unsigned char*>(message.data()),
                reinterpret_cast<const unsigned char*>(sealed.constData()),
                static_cast<unsigned long long>(sealed.size()), publicKey, key.data()) != 0) {
            throw SodiumDecryptionException("sealed payload does not open with this key");
        }
    }
    return secret::decodeUtf8Strict(message);
}

QString authenticate(const std::shared_ptr<const SodiumLibrary>& sodium, const QByteArray& message,
                     const QString& privateKey, const QString& peerPublicKey) {
    const GuardedBytes authKey = pairAuthKey(sodium, privateKey, peerPublicKey);
    QByteArray tag(static_cast<qsizetype>(crypto_auth_BYTES), Qt::Uninitialized);
    const GuardedBytes::ReadAccess key = authKey.read();
    sodium->api().crypto_auth(reinterpret_cast<unsigned char*>(tag.data()),
                              reinterpret_cast<const unsigned char*>(message.constData()),
                              static_cast<unsigned long long>(message.size()), key.data());
    return QString::fromStdString(base64::encode(tag));
}

bool verifyAuthenticator(const std::shared_ptr<const SodiumLibrary>& sodium,
                         const QByteArray& message, const QString& authenticator,
                         const QString& privateKey, const QString& peerPublicKey) {
    const GuardedBytes authKey = pairAuthKey(sodium, privateKey, peerPublicKey);
    QByteArray tag;
    try {
        tag = base64::decode(authenticator.toStdString());
    } catch (const FormatException&) {
        return false;
    }
    if (tag.size() != static_cast<qsizetype>(crypto_auth_BYTES)) {
        return false;
    }
    const GuardedBytes::ReadAccess key = authKey.read();
    return sodium->api().crypto_auth_verify(
               reinterpret_cast<const unsigned char*>(tag.constData()),
               reinterpret_cast<const unsigned char*>(message.constData()),
               static_cast<unsigned long long>(message.size()), key.data()) == 0;
}

}  // namespace nimbral::chatcrypto
