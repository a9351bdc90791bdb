// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/secrets/Totp.h"

#include <liboath/oath.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>

namespace nimbral {

namespace {

// liboath asks to be initialised once before any other call.
void initialiseOath() {
    // The local static runs oath_init on the first call only, even when threads race, and keeps
    // its status, so after a failed start every later call throws as well.
    static const int status = oath_init();
    if (status != OATH_OK) {
        throw std::runtime_error("oath_init failed");
    }
}

// liboath returns its buffers from malloc, so they must go back through free, not delete.
struct MallocFree {
    void operator()(char* p) const { std::free(p); }
};
using OathBuffer = std::unique_ptr<char, MallocFree>;

bool isBase32Character(QChar c) {
    const char16_t u = c.toUpper().unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'2' && u <= u'7');
}

}  // namespace

std::optional<QByteArray> decodeTotpSecret(QStringView base32) {
    // liboath decodes groups split by spaces and either letter case; what it would read from
    // other characters (a Cyrillic letter as its bytes) is refused here first.
    QByteArray text;
    // The input length is an upper bound, since spaces are dropped and every other accepted
    // character adds one byte.
    text.reserve(base32.size());
    bool padding = false;
    for (const QChar c : base32) {
        if (c == u' ') {
            continue;
        }
        if (c == u'=') {
            // Once a "=" is seen, only further "=" or spaces may follow; a letter after it is
            // refused.
            padding = true;
        } else if (padding || !isBase32Character(c)) {
            return std::nullopt;
        }
        // The cast loses nothing: only A-Z, 2-7 and "=" get this far.
        text.append(static_cast<char>(c.toUpper().unicode()));
    }
    // Padding is optional, but if present it must fill the last group of eight: "MY======" passes
    // this check and "MY=" does not, while a bare "MY" is left to liboath.
    if (text.isEmpty() || (padding && text.size() % 8 != 0)) {
        return std::nullopt;
    }
    initialiseOath();
    char* out = nullptr;
    size_t outLength = 0;
    const int status =
        oath_base32_decode(text.constData(), static_cast<size_t>(text.size()), &out, &outLength);
    // Ownership is taken before the status is looked at, so each return below frees the buffer.
    const OathBuffer owned(out);
    if (status != OATH_OK || outLength == 0) {
        return std::nullopt;
    }
    return QByteArray(out, static_cast<qsizetype>(outLength));
}

QString encodeTotpSecret(const QByteArray& secret) {
    initialiseOath();
    char* out = nullptr;
    size_t outLength = 0;
    const int status = oath_base32_encode(secret.constData(), static_cast<size_t>(secret.size()),
                                          &out, &outLength);
    const OathBuffer owned(out);
    if (status != OATH_OK) {
        throw std::runtime_error("oath_base32_encode failed");
    }
    QString text = QString::fromLatin1(out, static_cast<qsizetype>(outLength));
    // A single byte 0x66 encodes as "MY======" and leaves here as "MY", which decodeTotpSecret
    // takes back.
    while (text.endsWith(u'=')) {
        text.chop(1);
    }
    return text;
}

QString totpCode(const TotpKey& key, std::int64_t unixSeconds) {
    // The digit check also keeps the code within the nine-byte buffer below: eight digits and the
    // closing NUL.
    if (key.secret.isEmpty() || (key.digits != 6 && key.digits != 8) || key.period < 1 ||
        key.period > TotpKey::kMaximumPeriod) {
        throw std::invalid_argument("totpCode: unusable key");
    }
    // Zero flags select SHA-1, so that case sets nothing.
    int flags = 0;
    switch (key.algorithm) {
        case TotpAlgorithm::sha1:
            break;
        case TotpAlgorithm::sha256:
            flags = OATH_TOTP_HMAC_SHA256;
            break;
        case TotpAlgorithm::sha512:
            flags = OATH_TOTP_HMAC_SHA512;
            break;
    }
    initialiseOath();
    char code[9] = {};
    const int status = oath_totp_generate2(
        key.secret.constData(), static_cast<size_t>(key.secret.size()),
        static_cast<time_t>(unixSeconds), static_cast<unsigned>(key.period),
        OATH_TOTP_DEFAULT_START_TIME, static_cast<unsigned>(key.digits), flags, code);
    if (status != OATH_OK) {
        throw std::runtime_error(std::string("oath_totp_generate2: ") + oath_strerror(status));
    }
    return QString::fromLatin1(code, key.digits);
}

int totpSecondsLeft(int period, std::int64_t unixSeconds) {
    if (period < 1) {
        throw std::invalid_argument("totpSecondsLeft: period below one second");
    }
    // The remainder takes the sign of the time, so times before 1970 are shifted up: with period
    // 30, -1 becomes 29 and leaves 1 second, while 65 gives 5 and leaves 25.
    std::int64_t into = unixSeconds % period;
    if (into < 0) {
        into += period;
    }
    return static_cast<int>(period - into);
}

QString groupedTotpCode(const QString& code) {
    if (code.size() < 2) {
        return code;
    }
    // For an odd length the second group is the longer one: seven characters split as three and
    // four.
    const qsizetype half = code.size() / 2;
    return code.left(half) + u' ' + code.mid(half);
}

}  // namespace nimbral
