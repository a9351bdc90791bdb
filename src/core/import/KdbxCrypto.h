// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

// The primitives of the KDBX format that libsodium lacks, from OpenSSL (SHA-2, HMAC-SHA-256,
// AES-256) and libargon2 (Argon2d and Argon2id). Internal to the KDBX reader.
namespace nimbral::import::kdbx {

using Sha256 = std::array<unsigned char, 32>;
using Sha512 = std::array<unsigned char, 64>;

// SHA-256 over the parts in order.
Sha256 sha256(std::initializer_list<QByteArrayView> parts);
Sha512 sha512(std::initializer_list<QByteArrayView> parts);

// HMAC-SHA-256 with a key of any length over the parts in order.
Sha256 hmacSha256(QByteArrayView key, std::initializer_list<QByteArrayView> parts);

// Equal bytes, in time independent of where they differ.
bool sameBytes(QByteArrayView a, QByteArrayView b);

// AES-KDF: the 32 bytes encrypted in place `rounds` times with AES-256-ECB under `seed`.
void aesKdfRounds(unsigned char* key32, QByteArrayView seed, std::uint64_t rounds);

// AES-256-CBC with PKCS#7 padding; false when the padding is not valid.
bool aes256CbcDecrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView cipherText,
                      QByteArray& plainText);

struct Argon2Input {
    bool id = false;  // Argon2id, else Argon2d
    QByteArrayView salt;
    QByteArrayView secret;
    QByteArrayView associatedData;
    std::uint32_t iterations = 0;
    std::uint32_t memoryKiB = 0;
    std::uint32_t parallelism = 0;
    std::uint32_t version = 0;
};

// Argon2 of the 32-byte composite key into out32; false (with libargon2's reason) when the
// parameters are refused.
bool argon2(const Argon2Input& input, const unsigned char* key32, unsigned char* out32,
            const char** reason);

// Overwrites memory that held key material.
void wipe(void* data, std::size_t size);

}  // namespace nimbral::import::kdbx
