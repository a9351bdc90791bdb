// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/crypto/GuardedBytes.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/json/Json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <memory>

// Standard padded Base64 for secrets (keys, the biometric package), through libsodium's
// constant-time codec, so that the time taken does not depend on the secret's bytes.
namespace nimbral::secret {

// Base64 text of bytes. The result holds the secret too: the caller wipes it.
QByteArray toBase64(const SodiumLibrary& sodium, QByteArrayView bytes);

// Decodes into a plain buffer that the caller wipes; throws FormatException.
QByteArray fromBase64(const SodiumLibrary& sodium, QByteArrayView text);

// Decodes straight into guarded memory; the result must be exactly size bytes. Throws
// FormatException naming what for a wrong length.
GuardedBytes fromBase64Guarded(const std::shared_ptr<const SodiumLibrary>& sodium,
                               QByteArrayView text, std::size_t size, const char* what);

}  // namespace nimbral::secret

namespace nimbral::secret {

// Wipes every string inside a JSON value (a decrypted vault's DOM, a parsed key package) before
// it is freed.
void wipeStrings(const SodiumLibrary& sodium, Json& value);

// Calls wipeStrings when the scope ends, also on exceptions.
class ScopedJsonWipe {
public:
    ScopedJsonWipe(const SodiumLibrary& sodium, Json& value) : _sodium(sodium), _value(value) {}
    ~ScopedJsonWipe() { wipeStrings(_sodium, _value); }
    ScopedJsonWipe(const ScopedJsonWipe&) = delete;
    ScopedJsonWipe& operator=(const ScopedJsonWipe&) = delete;

private:
    const SodiumLibrary& _sodium;
    Json& _value;
};

// The bytes as UTF-8 text; malformed UTF-8 throws FormatException. A leading byte order mark
// is kept as a character.
QString decodeUtf8Strict(QByteArrayView bytes);

}  // namespace nimbral::secret
