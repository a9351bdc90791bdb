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

// Sealed box of the plaintext's UTF-8 bytes to the recipient's public key, in Base64.
QString encryptPayload(const SodiumLibrary& sodium, const QString& plaintext,
                       const QString& recipientPublicKey);

// Throws FormatException for malformed keys, payloads or UTF-8, SodiumDecryptionException when
// the box does not open with the key.
QString decryptPayload(const std::shared_ptr<const SodiumLibrary>& sodium,
                       const QString& sealedPayload, const QString& privateKey);

}  // namespace nimbral::chatcrypto
