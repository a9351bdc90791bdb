// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/crypto/GuardedBytes.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/json/Json.h"
#include "core/json/LargeBuffers.h"

#include <QByteArray>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

// As seal, for a caller that writes the package out itself: bytes are encrypted in place and the
// tag appended, so that they hold the package's ciphertext in its combined form; the package
// comes with an empty "ciphertext", which EncryptedVaultBundle::writeJson fills from the bytes.
Json sealInPlace(const SodiumLibrary& sodium, const GuardedBytes& key, QByteArray& bytes,
                 std::string_view label);

// As seal, for a plaintext that comes a piece at a time and is never held whole (the save of a
// large vault): the same construction (XChaCha20-Poly1305, libsodium's IETF form, composed here
// from its parts: HChaCha20 subkey, ChaCha20 keystream, Poly1305 over the additional data and the
// ciphertext), so that the package opens with open and openText like any other.
class SealingStream {
public:
    // A piece that is not the last must be a multiple of this (one keystream block).
    static constexpr std::size_t kBlockBytes = 64;
    static constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

    // Draws the nonce; the key must outlive the stream.
    SealingStream(const SodiumLibrary& sodium, const GuardedBytes& key, std::string_view label);
    // Wipes the subkey and the authenticator's state.
    ~SealingStream();
    SealingStream(const SealingStream&) = delete;
    SealingStream& operator=(const SealingStream&) = delete;

    // The package with an empty "ciphertext", which the caller writes out itself: the Base64 of
    // every piece's ciphertext in order, then of the tag.
    Json package() const;
    // Encrypts the next size bytes of the plaintext where they are. Throws std::logic_error for a
    // piece after one that was not a multiple of kBlockBytes, or after finish.
    void encrypt(unsigned char* bytes, std::size_t size);
    // The tag over everything encrypted; nothing can be encrypted afterwards.
    std::array<unsigned char, kTagBytes> finish();

private:
    const SodiumLibrary& _sodium;
    std::array<unsigned char, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES> _nonce{};
    std::array<unsigned char, crypto_core_hchacha20_OUTPUTBYTES> _subkey{};
    std::array<unsigned char, crypto_aead_chacha20poly1305_ietf_NPUBBYTES> _subnonce{};
    crypto_onetimeauth_poly1305_state _mac{};
    std::uint64_t _additionalBytes = 0;
    std::uint64_t _done = 0;  // plaintext bytes encrypted
    bool _open = true;
};

// Decrypts a package into a plain buffer, which the caller wipes. Throws
// SodiumVaultCryptoException("UNSUPPORTED_CIPHER") for another cipher, FormatException for
// missing or malformed fields, SodiumDecryptionException when libsodium rejects it.
QByteArray open(const SodiumLibrary& sodium, const GuardedBytes& key, const Json& package,
                std::string_view label);

// Called with each piece of a ciphertext's Base64 text that decoding is done with.
using ConsumedText = std::function<void(QByteArrayView)>;

// A ciphertext's Base64 text decoded into the buffer that openText decrypts, a piece at a time
// and as far as asked: decoding needs no key, so part of it can run while the key is derived.
// Never throws for the text itself: what decodeUpTo cannot decode is left to openText, which
// meets it in its own order of checks.
class TextDecoder {
public:
    // With copy, the text is decoded from copies of it that copy makes (where it can).
    TextDecoder(std::optional<QByteArrayView> ciphertextText, ConsumedText consumed,
                largebuffers::CopyBytes copy = {});
    // Decodes the text's whole pieces before textBytes that are not decoded yet.
    void decodeUpTo(std::size_t textBytes);

private:
    friend QByteArray openText(const SodiumLibrary&, const GuardedBytes&, const Json&, TextDecoder&,
                               std::string_view);

    std::optional<std::string_view> _text;
    ConsumedText _consumed;
    largebuffers::CopyBytes _copy;
    QByteArray _combined;
    std::size_t _done = 0;  // text bytes decoded, a multiple of four
};

// Decrypts a package whose ciphertext the caller holds as Base64 text of its own, in decoder
// (the package's own "ciphertext" member is not read; a decoder given nullopt stands for one
// that is missing or not text): the rest of the text is decoded a piece at a time into the
// decoder's one buffer, which is returned with the plaintext in place of the ciphertext, for the
// caller to wipe. The decoder's consumed is told of each piece done with. Same checks, order and
// errors as open.
QByteArray openText(const SodiumLibrary& sodium, const GuardedBytes& key, const Json& package,
                    TextDecoder& decoder, std::string_view label);

// Decrypts a package that wraps a key straight into guarded memory; the key must be size bytes.
GuardedBytes openKey(const std::shared_ptr<const SodiumLibrary>& sodium, const GuardedBytes& key,
                     const Json& package, std::string_view label, std::size_t size);

}  // namespace nimbral::package
