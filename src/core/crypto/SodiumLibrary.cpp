// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/crypto/SodiumLibrary.h"

#include <QHash>
#include <QLibrary>

#include <mutex>
#include <variant>

namespace nimbral {

namespace {

struct Registry {
    std::mutex mutex;
    // Per name: the loaded instance or the failure.
    QHash<QString, std::variant<std::shared_ptr<const SodiumLibrary>, SodiumLoadException>>
        outcomes;
};

Registry& registry() {
    // Never destroyed: instances handed out may be used by objects destroyed after it would be.
    static Registry* instance = new Registry;
    return *instance;
}

// The sizes this program was compiled against must be the sizes of the loaded library.
void checkSizes(const SodiumApi& api) {
    const bool matches =
        api.crypto_pwhash_alg_argon2id13() == crypto_pwhash_ALG_ARGON2ID13 &&
        api.crypto_pwhash_saltbytes() == crypto_pwhash_SALTBYTES &&
        api.crypto_aead_xchacha20poly1305_ietf_keybytes() ==
            crypto_aead_xchacha20poly1305_ietf_KEYBYTES &&
        api.crypto_aead_xchacha20poly1305_ietf_npubbytes() ==
            crypto_aead_xchacha20poly1305_ietf_NPUBBYTES &&
        api.crypto_aead_xchacha20poly1305_ietf_abytes() ==
            crypto_aead_xchacha20poly1305_ietf_ABYTES &&
        api.crypto_box_sealbytes() == crypto_box_SEALBYTES &&
        api.crypto_box_publickeybytes() == crypto_box_PUBLICKEYBYTES &&
        api.crypto_box_secretkeybytes() == crypto_box_SECRETKEYBYTES &&
        api.crypto_box_beforenmbytes() == crypto_box_BEFORENMBYTES &&
        api.crypto_auth_bytes() == crypto_auth_BYTES &&
        api.crypto_auth_keybytes() == crypto_auth_KEYBYTES &&
        api.crypto_onetimeauth_poly1305_statebytes() == sizeof(crypto_onetimeauth_poly1305_state) &&
        api.crypto_hash_sha256_statebytes() == sizeof(crypto_hash_sha256_state);
    if (!matches) {
        throw SodiumLoadException("the loaded library's sizes differ from its headers");
    }
}

}  // namespace

QString SodiumLibrary::defaultName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("libsodium.dll");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("libsodium.23.dylib");
#else
    return QStringLiteral("libsodium.so.23");
#endif
}

std::shared_ptr<const SodiumLibrary> SodiumLibrary::load(const QString& name) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto it = reg.outcomes.find(name);
    if (it == reg.outcomes.end()) {
        try {
            it = reg.outcomes.insert(name, open(name));
        } catch (const SodiumLoadException& e) {
            it = reg.outcomes.insert(name, e);
        }
    }
    if (const auto* failure = std::get_if<SodiumLoadException>(&*it)) {
        throw *failure;
    }
    return std::get<std::shared_ptr<const SodiumLibrary>>(*it);
}

std::shared_ptr<const SodiumLibrary> SodiumLibrary::open(const QString& name) {
    // Once loaded, the instance keeps the QLibrary and never unloads it: the library must stay
    // mapped for the life of the process.
    auto library = std::make_unique<QLibrary>(name);
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library->load()) {
        throw SodiumLoadException(library->errorString().toStdString());
    }
    SodiumApi api;
#define NIMBRAL_SODIUM_RESOLVE(name)                                          \
    api.name = reinterpret_cast<decltype(api.name)>(library->resolve(#name)); \
    if (api.name == nullptr) {                                                \
        throw SodiumLoadException("function " #name " is missing");           \
    }
    NIMBRAL_SODIUM_FUNCTIONS(NIMBRAL_SODIUM_RESOLVE)
#undef NIMBRAL_SODIUM_RESOLVE
    // 0: initialised now, 1: already initialised (by another name of the same library).
    if (api.sodium_init() < 0) {
        throw SodiumLoadException("sodium_init failed");
    }
    checkSizes(api);
    return std::shared_ptr<const SodiumLibrary>(new SodiumLibrary(library.release(), api));
}

QByteArray SodiumLibrary::randomBytes(qsizetype size) const {
    QByteArray bytes(size, Qt::Uninitialized);
    if (size > 0) {
        _api.randombytes_buf(bytes.data(), static_cast<std::size_t>(size));
    }
    return bytes;
}

void SodiumLibrary::wipe(QByteArray& bytes) const {
    if (!bytes.isEmpty()) {
        _api.sodium_memzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
}

void SodiumLibrary::wipe(std::string& bytes) const {
    if (!bytes.empty()) {
        _api.sodium_memzero(bytes.data(), bytes.size());
    }
}

}  // namespace nimbral
