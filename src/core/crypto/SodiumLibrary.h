// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

class QLibrary;

#include <sodium.h>
#include <memory>
#include <stdexcept>
#include <string>

namespace nimbral {

// Every libsodium function the core calls. Each entry becomes a member of SodiumApi typed with
// decltype of the declaration in sodium.h, so a signature mismatch is a compile error.
#define NIMBRAL_SODIUM_FUNCTIONS(X)                        \
    X(sodium_init)                                         \
    X(sodium_memzero)                                      \
    X(sodium_malloc)                                       \
    X(sodium_allocarray)                                   \
    X(sodium_free)                                         \
    X(sodium_mprotect_noaccess)                            \
    X(sodium_mprotect_readonly)                            \
    X(sodium_mprotect_readwrite)                           \
    X(sodium_bin2base64)                                   \
    X(sodium_base642bin)                                   \
    X(randombytes_buf)                                     \
    X(randombytes_uniform)                                 \
    X(crypto_pwhash)                                       \
    X(crypto_pwhash_alg_argon2id13)                        \
    X(crypto_pwhash_saltbytes)                             \
    X(crypto_aead_xchacha20poly1305_ietf_encrypt)          \
    X(crypto_aead_xchacha20poly1305_ietf_encrypt_detached) \
    X(crypto_aead_xchacha20poly1305_ietf_decrypt)          \
    X(crypto_aead_xchacha20poly1305_ietf_keybytes)         \
    X(crypto_aead_xchacha20poly1305_ietf_npubbytes)        \
    X(crypto_aead_xchacha20poly1305_ietf_abytes)           \
    X(crypto_generichash)                                  \
    X(crypto_hash_sha256)                                  \
    X(crypto_hash_sha256_init)                             \
    X(crypto_hash_sha256_update)                           \
    X(crypto_hash_sha256_final)                            \
    X(crypto_hash_sha256_statebytes)                       \
    X(crypto_box_keypair)                                  \
    X(crypto_box_seal)                                     \
    X(crypto_box_seal_open)                                \
    X(crypto_box_sealbytes)                                \
    X(crypto_box_publickeybytes)                           \
    X(crypto_box_secretkeybytes)                           \
    X(crypto_box_beforenm)                                 \
    X(crypto_box_beforenmbytes)                            \
    X(crypto_auth)                                         \
    X(crypto_auth_verify)                                  \
    X(crypto_auth_bytes)                                   \
    X(crypto_auth_keybytes)                                \
    X(crypto_core_hchacha20)                               \
    X(crypto_stream_chacha20_ietf_xor_ic)                  \
    X(crypto_onetimeauth_poly1305_init)                    \
    X(crypto_onetimeauth_poly1305_update)                  \
    X(crypto_onetimeauth_poly1305_final)                   \
    X(crypto_onetimeauth_poly1305_statebytes)              \
    X(crypto_scalarmult_base)

struct SodiumApi {
#define NIMBRAL_SODIUM_MEMBER(name) decltype(&::name) name = nullptr;
    NIMBRAL_SODIUM_FUNCTIONS(NIMBRAL_SODIUM_MEMBER)
#undef NIMBRAL_SODIUM_MEMBER
};

// libsodium could not be loaded, initialised or bound.
class SodiumLoadException : public std::runtime_error {
public:
    explicit SodiumLoadException(const std::string& message)
        : std::runtime_error("SodiumLoadException: " + message) {}
};

// libsodium, loaded at run time by file name.
//
// load(name) opens, initialises and binds the library of that name at most once per process:
// the outcome (the instance or the failure) is kept per name behind a lock and handed out
// again on later calls. Keeping it per name means a test can ask for a name that does not
// exist and see the failure without touching the instance every other caller shares under
// defaultName(). Instances are never unloaded: guarded memory and function pointers may be in
// use until the process ends, so the registry deliberately outlives static destruction.
class SodiumLibrary {
public:
    // libsodium.so.23 on Linux, libsodium.dll on Windows, libsodium.23.dylib on macOS.
    static QString defaultName();

    // Throws SodiumLoadException when the library cannot be opened, sodium_init fails, a
    // function is missing or its sizes differ from the headers this program was built with.
    static std::shared_ptr<const SodiumLibrary> load(const QString& name = defaultName());

    const SodiumApi& api() const { return _api; }

    // size bytes from randombytes_buf.
    QByteArray randomBytes(qsizetype size) const;

    // Overwrites the bytes with sodium_memzero (no-op for empty arrays). The array must not be
    // shared with another QByteArray, or the other copy is left as it was.
    void wipe(QByteArray& bytes) const;
    void wipe(std::string& bytes) const;

    SodiumLibrary(const SodiumLibrary&) = delete;
    SodiumLibrary& operator=(const SodiumLibrary&) = delete;

private:
    SodiumLibrary(QLibrary* library, const SodiumApi& api) : _library(library), _api(api) {}
    static std::shared_ptr<const SodiumLibrary> open(const QString& name);

    QLibrary* _library;  // never unloaded nor deleted
    SodiumApi _api;
};

// Wipes a plain buffer holding secret bytes when the scope ends, also on exceptions.
template <typename Bytes>
class ScopedWipe {
public:
    ScopedWipe(const SodiumLibrary& sodium, Bytes& bytes) : _sodium(sodium), _bytes(bytes) {}
    ~ScopedWipe() { _sodium.wipe(_bytes); }
    ScopedWipe(const ScopedWipe&) = delete;
    ScopedWipe& operator=(const ScopedWipe&) = delete;

private:
    const SodiumLibrary& _sodium;
    Bytes& _bytes;
};

}  // namespace nimbral
