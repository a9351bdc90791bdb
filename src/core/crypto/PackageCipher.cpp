// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/crypto/PackageCipher.h"

#include "core/crypto/VaultCryptoExceptions.h"
#include "core/json/Base64Codec.h"
#include "core/json/FormatException.h"
#include "core/json/LargeBuffers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

namespace nimbral::package {

namespace {

constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
// Base64 text decoded between two reports of progress: large enough to run at memory speed,
// small enough that a mapped file's pages are let go soon after they are read.
constexpr std::size_t kDecodePiece = std::size_t(4) << 20;

std::string additionalData(std::string_view label) {
    std::string data = "qb:v3:";
    data.append(label);
    return data;
}

void requireKey(const GuardedBytes& key) {
    if (key.size() != kKeyBytes) {
        throw std::logic_error("package key must be 32 bytes");
    }
}

const std::string& requiredText(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        throw FormatException(std::string("package \"") + key + "\" must be text");
    }
    return it->get_ref<const std::string&>();
}

// Base64 of ciphertext followed by tag without joining the two first: the ciphertext of a
// large vault is hundreds of megabytes.
std::string encodeCombined(QByteArrayView ciphertext, QByteArrayView tag) {
    const qsizetype headSize = ciphertext.size() - ciphertext.size() % 3;
    const auto headText = base64::encodedSize(static_cast<std::size_t>(headSize));
    QByteArray tail = ciphertext.sliced(headSize).toByteArray();
    tail.append(tag);
    // One buffer of the final size: growing it would copy hundreds of megabytes once more.
    const std::size_t size = headText + base64::encodedSize(static_cast<std::size_t>(tail.size()));
    std::string text;
    text.reserve(size);
    largebuffers::adviseFill(text.data(), size);
    text.resize(size);
    base64::encodeInto(ciphertext.first(headSize), text.data());
    base64::encodeInto(tail, text.data() + headText);
    return text;
}

struct Encrypted {
    QByteArray combined;  // ciphertext followed by the tag
    std::array<unsigned char, kNonceBytes> nonce{};
};

void requireCipher(const Json& package) {
    const auto cipher = package.find("cipher");
    if (cipher == package.end() || !cipher->is_string() ||
        cipher->get_ref<const std::string&>() != kCipher) {
        throw SodiumVaultCryptoException(cryptocode::kUnsupportedCipher);
    }
}

void decodeNonce(const Json& package, unsigned char* nonce) {
    const std::string& nonceText = requiredText(package, "nonce");
    if (base64::decodedSize(nonceText) != static_cast<qsizetype>(kNonceBytes)) {
        throw FormatException("package nonce must be 24 bytes of Base64");
    }
    base64::decodeInto(nonceText, reinterpret_cast<char*>(nonce));
}

void requireTag(std::size_t combinedSize) {
    if (combinedSize < kTagBytes) {
        throw SodiumDecryptionException("package ciphertext is shorter than its tag");
    }
}

Encrypted decode(const Json& package) {
    requireCipher(package);
    Encrypted encrypted;
    encrypted.combined = base64::decode(requiredText(package, "ciphertext"));
    decodeNonce(package, encrypted.nonce.data());
    requireTag(static_cast<std::size_t>(encrypted.combined.size()));
    return encrypted;
}

void decrypt(const SodiumLibrary& sodium, const GuardedBytes& key, const unsigned char* combined,
             std::size_t size, const unsigned char* nonce, std::string_view label,
             unsigned char* plaintext) {
    requireKey(key);
    const std::string ad = additionalData(label);
    const GuardedBytes::ReadAccess keyBytes = key.read();
    if (sodium.api().crypto_aead_xchacha20poly1305_ietf_decrypt(
            plaintext, nullptr, nullptr, combined, static_cast<unsigned long long>(size),
            reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nonce,
            keyBytes.data()) != 0) {
        throw SodiumDecryptionException("package does not open with this key and label");
    }
}

void decrypt(const SodiumLibrary& sodium, const GuardedBytes& key, const Encrypted& encrypted,
             std::string_view label, unsigned char* plaintext) {
    decrypt(sodium, key, reinterpret_cast<const unsigned char*>(encrypted.combined.constData()),
            static_cast<std::size_t>(encrypted.combined.size()), encrypted.nonce.data(), label,
            plaintext);
}

// Encrypts in place or into ciphertext, with a fresh nonce; gives the package without its
// "ciphertext" member.
Json sealDetached(const SodiumLibrary& sodium, const GuardedBytes& key,
                  const unsigned char* plaintext, std::size_t size, unsigned char* ciphertext,
                  unsigned char* tag, std::string_view label) {
    requireKey(key);
    const std::string ad = additionalData(label);
    std::array<unsigned char, kNonceBytes> nonce{};
    sodium.api().randombytes_buf(nonce.data(), nonce.size());
    {
        const GuardedBytes::ReadAccess keyBytes = key.read();
        // Detached form, so that a large plaintext is encrypted in place; ciphertext followed
        // by the tag is exactly the combined form.
        sodium.api().crypto_aead_xchacha20poly1305_ietf_encrypt_detached(
            ciphertext, tag, nullptr, plaintext, size,
            reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr, nonce.data(),
            keyBytes.data());
    }
    Json package = Json::object();
    package["cipher"] = kCipher;
    package["nonce"] =
        base64::encode(QByteArrayView(reinterpret_cast<const char*>(nonce.data()), kNonceBytes));
    return package;
}

}  // namespace

Json seal(const SodiumLibrary& sodium, const GuardedBytes& key, const unsigned char* plaintext,
          std::size_t size, unsigned char* ciphertext, std::string_view label) {
    std::array<unsigned char, kTagBytes> tag{};
    Json package = sealDetached(sodium, key, plaintext, size, ciphertext, tag.data(), label);
    package["ciphertext"] = encodeCombined(
        QByteArrayView(reinterpret_cast<const char*>(ciphertext), static_cast<qsizetype>(size)),
        QByteArrayView(reinterpret_cast<const char*>(tag.data()), kTagBytes));
    return package;
}

Json sealInPlace(const SodiumLibrary& sodium, const GuardedBytes& key, QByteArray& bytes,
                 std::string_view label) {
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    std::array<unsigned char, kTagBytes> tag{};
    auto* data = reinterpret_cast<unsigned char*>(bytes.data());
    Json package = sealDetached(sodium, key, data, size, data, tag.data(), label);
    bytes.append(reinterpret_cast<const char*>(tag.data()), static_cast<qsizetype>(kTagBytes));
    package["ciphertext"] = "";
    return package;
}

namespace {

const unsigned char kZeroPad[16] = {};

// Poly1305 input is padded to whole 16-byte blocks after the additional data and the ciphertext.
void padMac(const SodiumLibrary& sodium, crypto_onetimeauth_poly1305_state& mac,
            std::uint64_t size) {
    sodium.api().crypto_onetimeauth_poly1305_update(&mac, kZeroPad, (0x10 - size) & 0xf);
}

void macLength(const SodiumLibrary& sodium, crypto_onetimeauth_poly1305_state& mac,
               std::uint64_t size) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<unsigned char>(size >> (8 * i));  // little-endian
    }
    sodium.api().crypto_onetimeauth_poly1305_update(&mac, bytes, sizeof bytes);
}

}  // namespace

SealingStream::SealingStream(const SodiumLibrary& sodium, const GuardedBytes& key,
                             std::string_view label)
    : _sodium(sodium) {
    requireKey(key);
    const SodiumApi& api = _sodium.api();
    api.randombytes_buf(_nonce.data(), _nonce.size());
    {
        const GuardedBytes::ReadAccess keyBytes = key.read();
        api.crypto_core_hchacha20(_subkey.data(), _nonce.data(), keyBytes.data(), nullptr);
    }
    // The rest of the nonce after HChaCha20's 16 bytes, behind four zero bytes.
    std::copy(_nonce.begin() + crypto_core_hchacha20_INPUTBYTES, _nonce.end(),
              _subnonce.begin() + 4);
    // Keystream block 0 keys the authenticator; the message uses the blocks from 1 on.
    std::array<unsigned char, kBlockBytes> block0{};
    api.crypto_stream_chacha20_ietf_xor_ic(block0.data(), block0.data(), block0.size(),
                                           _subnonce.data(), 0, _subkey.data());
    api.crypto_onetimeauth_poly1305_init(&_mac, block0.data());
    api.sodium_memzero(block0.data(), block0.size());
    const std::string ad = additionalData(label);
    api.crypto_onetimeauth_poly1305_update(&_mac, reinterpret_cast<const unsigned char*>(ad.data()),
                                           ad.size());
    _additionalBytes = ad.size();
    padMac(_sodium, _mac, _additionalBytes);
}

SealingStream::~SealingStream() {
    _sodium.api().sodium_memzero(_subkey.data(), _subkey.size());
    _sodium.api().sodium_memzero(&_mac, sizeof _mac);
}

Json SealingStream::package() const {
    Json package = Json::object();
    package["cipher"] = kCipher;
    package["nonce"] =
        base64::encode(QByteArrayView(reinterpret_cast<const char*>(_nonce.data()), kNonceBytes));
    package["ciphertext"] = "";
    return package;
}

void SealingStream::encrypt(unsigned char* bytes, std::size_t size) {
    if (!_open || _done % kBlockBytes != 0) {
        throw std::logic_error("SealingStream: a piece after the last one");
    }
    if (size == 0) {
        return;
    }
    const SodiumApi& api = _sodium.api();
    const auto counter = static_cast<std::uint32_t>(1 + _done / kBlockBytes);
    api.crypto_stream_chacha20_ietf_xor_ic(bytes, bytes, size, _subnonce.data(), counter,
                                           _subkey.data());
    api.crypto_onetimeauth_poly1305_update(&_mac, bytes, size);
    _done += size;
}

std::array<unsigned char, SealingStream::kTagBytes> SealingStream::finish() {
    if (!_open) {
        throw std::logic_error("SealingStream: finished twice");
    }
    _open = false;
    padMac(_sodium, _mac, _done);
    macLength(_sodium, _mac, _additionalBytes);
    macLength(_sodium, _mac, _done);
    std::array<unsigned char, kTagBytes> tag{};
    _sodium.api().crypto_onetimeauth_poly1305_final(&_mac, tag.data());
    return tag;
}

QByteArray open(const SodiumLibrary& sodium, const GuardedBytes& key, const Json& package,
                std::string_view label) {
    Encrypted encrypted = decode(package);
    const qsizetype plainSize = encrypted.combined.size() - static_cast<qsizetype>(kTagBytes);
    // In place: libsodium checks the tag over the ciphertext before it writes any plaintext.
    decrypt(sodium, key, encrypted, label,
            reinterpret_cast<unsigned char*>(encrypted.combined.data()));
    encrypted.combined.truncate(plainSize);
    return std::move(encrypted.combined);
}

TextDecoder::TextDecoder(std::optional<QByteArrayView> ciphertextText, ConsumedText consumed,
                         largebuffers::CopyBytes copy)
    : _consumed(std::move(consumed)), _copy(std::move(copy)) {
    if (ciphertextText) {
        _text = std::string_view(ciphertextText->data(),
                                 static_cast<std::size_t>(ciphertextText->size()));
    }
}

void TextDecoder::decodeUpTo(std::size_t textBytes) {
    if (!_text || base64::decodedSize(*_text) < 0) {
        return;
    }
    if (_combined.isNull()) {
        _combined = largebuffers::uninitialized(base64::decodedSize(*_text));
    }
    const std::size_t end = std::min(textBytes, _text->size()) / 4 * 4;
    if (end <= _done) {
        return;
    }
    const std::string_view part = _text->substr(_done, end - _done);
    // Padding belongs to the end of the whole text only: a part that stops before it and ends
    // with '=' is left for openText to refuse.
    if (end < _text->size() && part.back() == '=') {
        return;
    }
    const auto reportDone = [this](std::string_view piece) {
        _done += piece.size();
        if (_consumed) {
            _consumed(QByteArrayView(piece.data(), static_cast<qsizetype>(piece.size())));
        }
    };
    if (_copy) {
        // A piece at a time, from copies that stay in the cache; what cannot be copied is decoded
        // where it is, below.
        std::string copied(largebuffers::kCopyPiece, '\0');
        while (_done < end) {
            const std::size_t size = std::min(end - _done, copied.size());
            const char* from = _text->data() + _done;
            // Padding belongs to the end of the whole text only.
            if (!_copy(from, size, copied.data()) ||
                (_done + size < _text->size() && copied[size - 1] == '=')) {
                break;
            }
            try {
                base64::decodeInto(std::string_view(copied.data(), size),
                                   _combined.data() + _done / 4 * 3);
            } catch (const FormatException&) {
                break;  // decoded again in place, which fails as the whole text's decoding does
            }
            reportDone(std::string_view(from, size));
        }
        if (_done == end) {
            return;
        }
    }
    base64::decodeInto(_text->substr(_done, end - _done), _combined.data() + _done / 4 * 3,
                       kDecodePiece, reportDone);
}

QByteArray openText(const SodiumLibrary& sodium, const GuardedBytes& key, const Json& package,
                    TextDecoder& decoder, std::string_view label) {
    requireCipher(package);
    if (!decoder._text) {
        throw FormatException("package \"ciphertext\" must be text");
    }
    const std::string_view text = *decoder._text;
    if (base64::decodedSize(text) < 0) {
        base64::decode(text);  // throws as the whole decoder does
    }
    decoder.decodeUpTo(text.size());
    QByteArray combined = std::move(decoder._combined);
    std::array<unsigned char, kNonceBytes> nonce{};
    decodeNonce(package, nonce.data());
    requireTag(static_cast<std::size_t>(combined.size()));
    auto* bytes = reinterpret_cast<unsigned char*>(combined.data());
    // In place: libsodium checks the tag over the ciphertext before it writes any plaintext.
    decrypt(sodium, key, bytes, static_cast<std::size_t>(combined.size()), nonce.data(), label,
            bytes);
    combined.truncate(combined.size() - static_cast<qsizetype>(kTagBytes));
    return combined;
}

GuardedBytes openKey(const std::shared_ptr<const SodiumLibrary>& sodium, const GuardedBytes& key,
                     const Json& package, std::string_view label, std::size_t size) {
    requireKey(key);
    const Encrypted encrypted = decode(package);
    const std::size_t plainSize = static_cast<std::size_t>(encrypted.combined.size()) - kTagBytes;
    // Checked before any guarded memory is taken: a package of any size must not make us
    // allocate it.
    if (plainSize != size) {
        throw FormatException("wrapped key must be " + std::to_string(size) + " bytes");
    }
    GuardedBytes plaintext(sodium, plainSize);
    {
        const GuardedBytes::WriteAccess out = plaintext.write();
        decrypt(*sodium, key, encrypted, label, out.data());
    }
    return plaintext;
}

}  // namespace nimbral::package
