#include "core/crypto/Sha256.h"

#include "core/crypto/SodiumLibrary.h"

#include <QCryptographicHash>
#include <QLibrary>
#include <QStringList>

#include <array>
#include <cstddef>
#include <variant>

namespace nimbral {

namespace {

// The few libcrypto functions a digest needs, declared by their stable ABI (OpenSSL 1.1 and 3)
// rather than from OpenSSL's headers, which the program is not built against.
struct OpenSslApi {
    void* (*EVP_MD_CTX_new)() = nullptr;
    void (*EVP_MD_CTX_free)(void*) = nullptr;
    const void* (*EVP_sha256)() = nullptr;
    int (*EVP_DigestInit_ex)(void*, const void*, void*) = nullptr;
    int (*EVP_DigestUpdate)(void*, const void*, std::size_t) = nullptr;
    int (*EVP_DigestFinal_ex)(void*, unsigned char*, unsigned int*) = nullptr;
};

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

// Loaded once and never unloaded, like libsodium; none when no libcrypto can be bound.
const OpenSslApi* openSsl() {
    static const OpenSslApi* api = []() -> const OpenSslApi* {
        for (const QString& name : libcryptoNames()) {
            auto* library = new QLibrary(name);  // never deleted: see above
            if (!library->load()) {
                delete library;
                continue;
            }
            auto* bound = new OpenSslApi;
            if (resolve(*library, "EVP_MD_CTX_new", bound->EVP_MD_CTX_new) &&
                resolve(*library, "EVP_MD_CTX_free", bound->EVP_MD_CTX_free) &&
                resolve(*library, "EVP_sha256", bound->EVP_sha256) &&
                resolve(*library, "EVP_DigestInit_ex", bound->EVP_DigestInit_ex) &&
                resolve(*library, "EVP_DigestUpdate", bound->EVP_DigestUpdate) &&
                resolve(*library, "EVP_DigestFinal_ex", bound->EVP_DigestFinal_ex)) {
                return bound;
            }
            delete bound;
        }
        return nullptr;
    }();
    return api;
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
        void* context;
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

    ~State() {
        if (auto* openssl = std::get_if<OpenSsl>(&engine)) {
            openssl->api->EVP_MD_CTX_free(openssl->context);
        }
    }
};

namespace {

std::unique_ptr<Sha256::State> openSslState() {
    const OpenSslApi* api = openSsl();
    if (api == nullptr) {
        return nullptr;
    }
    void* context = api->EVP_MD_CTX_new();
    if (context == nullptr) {
        return nullptr;
    }
    if (api->EVP_DigestInit_ex(context, api->EVP_sha256(), nullptr) != 1) {
        api->EVP_MD_CTX_free(context);
        return nullptr;
    }
    auto state = std::make_unique<Sha256::State>(Sha256::State::OpenSsl{api, context});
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
        openssl->api->EVP_DigestUpdate(openssl->context, bytes.data(),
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
        unsigned int size = 0;
        openssl->api->EVP_DigestFinal_ex(openssl->context, digest.data(), &size);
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
