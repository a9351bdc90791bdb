// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>

namespace nimbral {

// SHA-256 over bytes given in pieces, so that a large text can be hashed as it is written.
// OpenSSL's libcrypto, loaded at run time, uses the processor's SHA instructions where it has
// them (about four times libsodium's speed on the vault's 186 MB bundle); libsodium's serves
// where libcrypto cannot be loaded, and Qt's where neither can.
class Sha256 {
public:
    enum class Engine { openssl, sodium, qt };

    // The fastest engine this process can load.
    Sha256();
    // That engine; none when it cannot be loaded here.
    static std::optional<Sha256> withEngine(Engine engine);
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    Engine engine() const;
    void add(QByteArrayView bytes);
    // The 32-byte digest of everything added; the hasher is spent afterwards.
    QByteArray result();

    // Lower-case hex of the digest of bytes, with the fastest engine.
    static QByteArray hex(QByteArrayView bytes);

    struct State;

private:
    explicit Sha256(std::unique_ptr<State> state);
    std::unique_ptr<State> _state;
};

}  // namespace nimbral
