// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/import/KdbxCrypto.h"

#include <argon2.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <QByteArray>

#include <memory>
#include <new>

namespace nimbral::import::kdbx {

namespace {

// Hashes, authenticates, decrypts and derives keys through OpenSSL and libargon2, behind functions
// that take byte views. Library contexts sit in unique_ptrs with these deleters, so they are freed
// even when require throws halfway. A failing library call ends in bad_alloc, while a false result
// speaks of the input, such as bad padding or refused Argon2 parameters. The functions keep no
// state between calls except the HMAC algorithm, which is fetched once.
struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct MacFree {
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct MacContextFree {
    void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// Only a cast for the C interfaces: the bytes stay owned by whatever the view points into.
const unsigned char* bytesOf(QByteArrayView view) {
    return reinterpret_cast<const unsigned char*>(view.data());
}

// OpenSSL fails only when it cannot allocate.
void require(bool done) {
    if (!done) {
        throw std::bad_alloc();
    }
}

// The parts are hashed as one run of bytes with no boundaries between them: {"ab", "c"} gives the
// same digest as {"abc"}. Digest must be as large as the output of type, since the final call
// writes before the length is compared.
template <typename Digest>
Digest digest(const EVP_MD* type, std::initializer_list<QByteArrayView> parts) {
    const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    require(context != nullptr && EVP_DigestInit_ex(context.get(), type, nullptr) == 1);
    for (QByteArrayView part : parts) {
        require(EVP_DigestUpdate(context.get(), part.data(), static_cast<size_t>(part.size())) ==
                1);
    }
    Digest out{};
    unsigned int length = 0;
    require(EVP_DigestFinal_ex(context.get(), out.data(), &length) == 1 && length == out.size());
    return out;
}

}  // namespace

Sha256 sha256(std::initializer_list<QByteArrayView> parts) {
    return digest<Sha256>(EVP_sha256(), parts);
}

Sha512 sha512(std::initializer_list<QByteArrayView> parts) {
    return digest<Sha512>(EVP_sha512(), parts);
}

Sha256 hmacSha256(QByteArrayView key, std::initializer_list<QByteArrayView> parts) {
    // Fetched once: a fetch per block would cost more than the block's HMAC.
    static const std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    require(mac != nullptr);
    const std::unique_ptr<EVP_MAC_CTX, MacContextFree> context(EVP_MAC_CTX_new(mac.get()));
    require(context != nullptr);
    // A writable array because OpenSSL's parameter takes a char*; the length 0 below makes it
    // measure the string itself.
    char digestName[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
        OSSL_PARAM_construct_end(),
    };
    require(EVP_MAC_init(context.get(), bytesOf(key), static_cast<size_t>(key.size()), params) ==
            1);
    for (QByteArrayView part : parts) {
        require(EVP_MAC_update(context.get(), bytesOf(part), static_cast<size_t>(part.size())) ==
                1);
    }
    Sha256 out{};
    size_t length = 0;
    require(EVP_MAC_final(context.get(), out.data(), &length, out.size()) == 1 &&
            length == out.size());
    return out;
}

// The time depends on the sizes but not on where the contents differ; two empty views are equal.
bool sameBytes(QByteArrayView a, QByteArrayView b) {
    return a.size() == b.size() &&
           CRYPTO_memcmp(a.data(), b.data(), static_cast<size_t>(a.size())) == 0;
}

// Encrypts the 32 bytes at key32 in place, again and again, under one key schedule made from seed.
// The seed must hold 32 bytes, as AES-256 reads that many without being told a length. Zero rounds
// leave key32 as it was.
void aesKdfRounds(unsigned char* key32, QByteArrayView seed, std::uint64_t rounds) {
    const std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    require(context != nullptr &&
            EVP_EncryptInit_ex(context.get(), EVP_aes_256_ecb(), nullptr, bytesOf(seed), nullptr) ==
                1 &&
            EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1);
    for (std::uint64_t round = 0; round < rounds; ++round) {
        int length = 0;
        // Two whole blocks go in and, with padding off, both come out at once, so no final call is
        // needed.
        require(EVP_EncryptUpdate(context.get(), key32, &length, key32, 32) == 1 && length == 32);
    }
}

bool aes256CbcDecrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView cipherText,
                      QByteArray& plainText) {
    // Returns before plainText is touched: 20 bytes, for example, are not whole blocks.
    if (cipherText.isEmpty() || cipherText.size() % 16 != 0) {
        return false;
    }
    const std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    require(context != nullptr && EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr,
                                                     bytesOf(key), bytesOf(iv)) == 1);
    // OpenSSL may ask for a block of room beyond the input. Of 32 bytes, the update gives 16 and
    // holds the last block back; with 5 bytes of padding the final call adds 11, and the result
    // shrinks to 27.
    plainText.resize(cipherText.size() + 16);
    auto* out = reinterpret_cast<unsigned char*>(plainText.data());
    int length = 0;
    require(EVP_DecryptUpdate(context.get(), out, &length, bytesOf(cipherText),
                              static_cast<int>(cipherText.size())) == 1);
    int last = 0;
    // Not passed to require, because wrong padding comes from the key or the data, not from
    // memory. After a false result plainText still holds the blocks before the last one.
    const bool padded = EVP_DecryptFinal_ex(context.get(), out + length, &last) == 1;
    plainText.resize(padded ? length + last : length);
    return padded;
}

// Both key32 and out32 are 32 bytes. The reason is written only when the result is false, and
// points to the library's own constant text, not to be freed.
bool argon2(const Argon2Input& input, const unsigned char* key32, unsigned char* out32,
            const char** reason) {
    argon2_context context{};
    context.out = out32;
    context.outlen = 32;
    // libargon2 only reads these; its struct has no const members.
    context.pwd = const_cast<unsigned char*>(key32);
    context.pwdlen = 32;
    context.salt = const_cast<unsigned char*>(bytesOf(input.salt));
    context.saltlen = static_cast<uint32_t>(input.salt.size());
    context.secret = const_cast<unsigned char*>(bytesOf(input.secret));
    context.secretlen = static_cast<uint32_t>(input.secret.size());
    context.ad = const_cast<unsigned char*>(bytesOf(input.associatedData));
    context.adlen = static_cast<uint32_t>(input.associatedData.size());
    context.t_cost = input.iterations;
    context.m_cost = input.memoryKiB;
    context.lanes = input.parallelism;
    // Threads change only the speed; the lanes are part of what determines the result.
    context.threads = input.parallelism;
    context.version = input.version;
    // The default flags don't ask the library to clear the password or the secret, which the
    // const_casts above rely on.
    context.flags = ARGON2_DEFAULT_FLAGS;
    const int result = argon2_ctx(&context, input.id ? Argon2_id : Argon2_d);
    if (result == ARGON2_MEMORY_ALLOCATION_ERROR) {
        throw std::bad_alloc();
    }
    if (result != ARGON2_OK) {
        *reason = argon2_error_message(result);
        return false;
    }
    return true;
}

// A plain memset of a buffer that is not read again may be optimised away; this call is not.
void wipe(void* data, std::size_t size) {
    OPENSSL_cleanse(data, size);
}

}  // namespace nimbral::import::kdbx
