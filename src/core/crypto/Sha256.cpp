// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/crypto/Sha256.h"

#include "core/crypto/SodiumLibrary.h"

#include <QCryptographicHash>
#include <QLibrary>
#include <QStringList>

#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>

namespace nimbral {

namespace {

// libcrypto's plain SHA-256 functions, declared by their stable ABI (OpenSSL 1.1 and 3) rather
// than from OpenSSL's headers, which the program is not built against. They run the same
// processor-specific code as the EVP interface without its providers, allocations and
// per-thread state, which nothing here would free before the process ends.
struct OpenSslApi {
    int (*SHA256_Init)(void*) = nullptr;
    int (*SHA256_Update)(void*, const void*, std::size_t) = nullptr;
    int (*SHA256_Final)(unsigned char*, void*) = nullptr;
};

// Room for OpenSSL's SHA256_CTX (112 bytes: eight words of state, the length, a block, two
// counters), with some to spare.
using OpenSslContext = std::array<std::uint64_t, 32>;

QStringList libcryptoNames() {
#if defined(Q_OS_WIN)
    return {QStringLiteral("libcrypto-3-x64"), QStringLiteral("libcrypto-3")};
#elif defined(Q_OS_MACOS)
    return {QStringLiteral("libcrypto.3.dylib")};
#else
    return {QStringLiteral("libcrypto.so.3"), QStringLiteral("libcrypto.so.1.1")};
#endif
}

template <typename Function>
bool resolve(QLibrary& library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(library.resolve(name));
    return function != nullptr;
}

struct LoadedOpenSsl {
    std::unique_ptr<QLibrary> library;
    OpenSslApi api;
};

// Loaded once and never unloaded, like libsodium: the functions may be in use until the process
// ends. None when no libcrypto can be bound.
const OpenSslApi* openSsl() {
    static const LoadedOpenSsl* loaded = []() -> const LoadedOpenSsl* {
        for (const QString& name : libcryptoNames()) {
            auto candidate = std::make_unique<LoadedOpenSsl>();
            candidate->library = std::make_unique<QLibrary>(name);
            if (!candidate->library->load()) {
                continue;
            }
            QLibrary& library = *candidate->library;
            OpenSslApi& bound = candidate->api;
            if (resolve(library, "SHA256_Init", bound.SHA256_Init) &&
                resolve(library, "SHA256_Update", bound.SHA256_Update) &&
                resolve(library, "SHA256_Final", bound.SHA256_Final)) {
                return candidate.release();
            }
        }
        return nullptr;
    }();
    return loaded != nullptr ? &loaded->api : nullptr;
}

std::shared_ptr<const SodiumLibrary> sodiumOrNone() {
    try {
        return SodiumLibrary::load();
    } catch (const SodiumLoadException&) {
        return nullptr;
    }
}

}  // namespace

struct Sha256::State {
    struct OpenSsl {
        const OpenSslApi* api;
        OpenSslContext context;
    };
    struct Sodium {
        std::shared_ptr<const SodiumLibrary> library;
        crypto_hash_sha256_state state;
    };
    std::variant<OpenSsl, Sodium, std::unique_ptr<QCryptographicHash>> engine;

    template <typename Engine>
    explicit State(Engine chosen) : engine(std::move(chosen)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

namespace {

std::unique_ptr<Sha256::State> openSslState() {
    const OpenSslApi* api = openSsl();
    if (api == nullptr) {
        return nullptr;
    }
    auto state = std::make_unique<Sha256::State>(Sha256::State::OpenSsl{api, {}});
    auto& openssl = std::get<Sha256::State::OpenSsl>(state->engine);
    if (api->SHA256_Init(openssl.context.data()) != 1) {
        return nullptr;
    }
    return state;
}

std::unique_ptr<Sha256::State> sodiumState() {
    std::shared_ptr<const SodiumLibrary> sodium = sodiumOrNone();
    if (!sodium) {
        return nullptr;
    }
    auto state = std::make_unique<Sha256::State>(Sha256::State::Sodium{sodium, {}});
    auto& sodiumState = std::get<Sha256::State::Sodium>(state->engine);
    sodium->api().crypto_hash_sha256_init(&sodiumState.state);
    return state;
}

std::unique_ptr<Sha256::State> qtState() {
    return std::make_unique<Sha256::State>(
        std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256));
}

std::unique_ptr<Sha256::State> stateFor(Sha256::Engine engine) {
    switch (engine) {
        case Sha256::Engine::openssl:
            return openSslState();
        case Sha256::Engine::sodium:
            return sodiumState();
        case Sha256::Engine::qt:
            return qtState();
    }
    return nullptr;
}

}  // namespace

Sha256::Sha256() {
    for (const Engine engine : {Engine::openssl, Engine::sodium, Engine::qt}) {
        _state = stateFor(engine);
        if (_state) {
            return;
        }
    }
}

Sha256::Sha256(std::unique_ptr<State> state) : _state(std::move(state)) {}

std::optional<Sha256> Sha256::withEngine(Engine engine) {
    std::unique_ptr<State> state = stateFor(engine);
    if (!state) {
        return std::nullopt;
    }
    return Sha256(std::move(state));
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

Sha256::Engine Sha256::engine() const {
    switch (_state->engine.index()) {
        case 0:
            return Engine::openssl;
        case 1:
            return Engine::sodium;
        default:
            return Engine::qt;
    }
}

void Sha256::add(QByteArrayView bytes) {
    if (bytes.isEmpty()) {
        return;
    }
    if (auto* openssl = std::get_if<State::OpenSsl>(&_state->engine)) {
        openssl->api->SHA256_Update(openssl->context.data(), bytes.data(),
                                    static_cast<std::size_t>(bytes.size()));
    } else if (auto* sodium = std::get_if<State::Sodium>(&_state->engine)) {
        sodium->library->api().crypto_hash_sha256_update(
            &sodium->state, reinterpret_cast<const unsigned char*>(bytes.data()),
            static_cast<unsigned long long>(bytes.size()));
    } else {
        std::get<std::unique_ptr<QCryptographicHash>>(_state->engine)->addData(bytes);
    }
}

QByteArray Sha256::result() {
    std::array<unsigned char, 32> digest{};
    if (auto* openssl = std::get_if<State::OpenSsl>(&_state->engine)) {
        openssl->api->SHA256_Final(digest.data(), openssl->context.data());
    } else if (auto* sodium = std::get_if<State::Sodium>(&_state->engine)) {
        sodium->library->api().crypto_hash_sha256_final(&sodium->state, digest.data());
    } else {
        return std::get<std::unique_ptr<QCryptographicHash>>(_state->engine)->result();
    }
    return QByteArray(reinterpret_cast<const char*>(digest.data()), qsizetype(digest.size()));
}

QByteArray Sha256::hex(QByteArrayView bytes) {
    Sha256 hasher;
    hasher.add(bytes);
    return hasher.result().toHex();
}

}  // namespace nimbral
