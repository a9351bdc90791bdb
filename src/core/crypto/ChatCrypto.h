// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/crypto/ChatIdentity.h"
#include "core/crypto/SodiumLibrary.h"

#include <QString>

#include <memory>

// Chat payloads: X25519 key pairs and libsodium sealed boxes, keys and boxes in standard Base64.
// Public keys and sealed boxes are not secret and go through the fast codec; the private key
// goes through the constant-time one and is held in guarded memory while it is used.
namespace nimbral::chatcrypto {

ChatIdentity createIdentity(const std::shared_ptr<const SodiumLibrary>& sodium);

// The public key (Base64) that belongs to the private key: crypto_scalarmult_base. Throws
// FormatException for a key that is not Base64 of 32 bytes.
QString publicKeyOf(const std::shared_ptr<const SodiumLibrary>& sodium, const QString& privateKey);

// Sealed box of the plaintext's UTF-8 bytes to the recipient's public key, in Base64.
QString encryptPayload(const SodiumLibrary& sodium, const QString& plaintext,
                       const QString& recipientPublicKey);

// Throws FormatException for malformed keys, payloads or UTF-8, SodiumDecryptionException when
// the box does not open with the key.
QString decryptPayload(const std::shared_ptr<const SodiumLibrary>& sodium,
                       const QString& sealedPayload, const QString& privateKey);

// A sealed box is anonymous: anyone who knows the recipient's public key can make one. The
// authenticator proves that a message comes from the holder of one key of a pair of keys and is
// meant for the other: crypto_auth (HMAC-SHA-512-256) of the message under a key that only the
// two holders can compute, BLAKE2b keyed with their X25519 shared key (crypto_box_beforenm) over
// a fixed context text, so that the shared key itself is used by no other primitive. Either
// side computes the same key, so the message must name its sender and recipient itself.
//
// The authenticator (Base64, 32 bytes) of the message between the holder of privateKey and the
// holder of peerPublicKey. Throws FormatException for malformed keys.
QString authenticate(const std::shared_ptr<const SodiumLibrary>& sodium, const QByteArray& message,
                     const QString& privateKey, const QString& peerPublicKey);

// Whether the authenticator was made for this message and this pair of keys. An authenticator
// that is not Base64 of 32 bytes is false; malformed keys throw FormatException.
bool verifyAuthenticator(const std::shared_ptr<const SodiumLibrary>& sodium,
                         const QByteArray& message, const QString& authenticator,
                         const QString& privateKey, const QString& peerPublicKey);

}  // namespace nimbral::chatcrypto
