// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace nimbral {

// The hash a time-based one-time code is computed with.
enum class TotpAlgorithm { sha1, sha256, sha512 };

// What a time-based one-time code (RFC 6238) is computed from: the shared key's bytes, the hash,
// the number of digits and the length of one period in seconds. The defaults are what a key says
// when it names none of them.
struct TotpKey {
    static constexpr int kDefaultDigits = 6;
    static constexpr int kDefaultPeriod = 30;
    // A day: longer periods are not in use, and a typo such as "period=300000" is refused.
    static constexpr int kMaximumPeriod = 86400;

    QByteArray secret;
    TotpAlgorithm algorithm = TotpAlgorithm::sha1;
    int digits = kDefaultDigits;  // 6 or 8
    int period = kDefaultPeriod;

    bool operator==(const TotpKey&) const = default;
};

// The key's bytes from its Base32 text (RFC 4648): letters of any case, spaces between groups and
// the trailing "=" are allowed. None for an empty text, a character outside the alphabet or a
// length no Base32 text has.
std::optional<QByteArray> decodeTotpSecret(QStringView base32);
// The Base32 text of the bytes: upper case, without "=" (as keys are written in otpauth URIs).
QString encodeTotpSecret(const QByteArray& secret);

// The code at the time (seconds since 1970 UTC), computed by liboath: exactly key.digits digits,
// with leading zeros. The key must have a secret, 6 or 8 digits and a period of 1 s to a day.
// Safe on any thread.
QString totpCode(const TotpKey& key, std::int64_t unixSeconds);

// Seconds until the code changes: from the period (a new code has just begun) down to 1.
int totpSecondsLeft(int period, std::int64_t unixSeconds);

// The code as it is shown, in two groups: "123 456", "1234 5678".
QString groupedTotpCode(const QString& code);

}  // namespace nimbral
