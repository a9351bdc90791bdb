#pragma once

#include "core/crypto/GuardedBytes.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/json/Json.h"

#include <QByteArray>

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

// The package object of the encrypted bundle: {"cipher": "xchacha20-poly1305", "nonce": Base64
// of 24 bytes, "ciphertext": Base64 of XChaCha20-Poly1305 output in combined form}, encrypted
// with the additional data "qb:v3:" + the package's label. Ciphertext and nonces are not
// secret, so they go through the fast Base64 codec.
namespace nimbral::package {

inline constexpr const char* kCipher = "xchacha20-poly1305";
inline constexpr const char* kVaultLabel = "vault";
inline constexpr const char* kMasterLabel = "masterPackage";
inline constexpr const char* kRecoveryLabel = "recoveryPackage";

// Encrypts size bytes from plaintext into ciphertext (the same size; it may be the plaintext
// itself, which then ends up holding ciphertext) under a fresh random nonce.
Json seal(const SodiumLibrary& sodium, const GuardedBytes& key, const unsigned char* plaintext,
          std::size_t size, unsigned char* ciphertext, std::string_view label);

// Decrypts a package into a plain buffer, which the caller wipes. Throws
// SodiumVaultCryptoException("UNSUPPORTED_CIPHER") for another cipher, FormatException for
// missing or malformed fields, SodiumDecryptionException when libsodium rejects it.
QByteArray open(const SodiumLibrary& sodium, const GuardedBytes& key, const Json& package,
                std::string_view label);

// A package whose ciphertext was decoded in a buffer of the caller's, in place of its Base64 text.
struct DecodedInPlace {
    unsigned char* combined = nullptr;  // ciphertext followed by the tag
    std::size_t size = 0;
    std::array<unsigned char, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES> nonce{};
};

// Checks the package as open does and decodes its ciphertext, given as the Base64 text of size
// bytes at text (the package's own "ciphertext" member is not read; a null text stands for one
// that is missing or not text), into the start of that same buffer. Throws as open does.
DecodedInPlace decodeInPlace(const Json& package, char* text, std::size_t size);

// Decrypts a package decoded in place, in place: gives the plaintext's size, the ciphertext's
// without the tag. Throws SodiumDecryptionException as open does.
std::size_t openInPlace(const SodiumLibrary& sodium, const GuardedBytes& key,
                        const DecodedInPlace& decoded, std::string_view label);

// Decrypts a package that wraps a key straight into guarded memory; the key must be size bytes.
GuardedBytes openKey(const std::shared_ptr<const SodiumLibrary>& sodium, const GuardedBytes& key,
                     const Json& package, std::string_view label, std::size_t size);

}  // namespace nimbral::package
