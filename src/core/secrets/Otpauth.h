// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/secrets/Totp.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <string>

namespace nimbral {

namespace otpauthcode {
inline constexpr const char* kNotOtpauth = "OTPAUTH_NOT_TOTP_URI";
inline constexpr const char* kMissingSecret = "OTPAUTH_MISSING_SECRET";
inline constexpr const char* kBadSecret = "OTPAUTH_BAD_SECRET";
inline constexpr const char* kBadDigits = "OTPAUTH_BAD_DIGITS";
inline constexpr const char* kBadPeriod = "OTPAUTH_BAD_PERIOD";
inline constexpr const char* kBadAlgorithm = "OTPAUTH_BAD_ALGORITHM";
}  // namespace otpauthcode

// A one-time code key the reader refuses, with its code (otpauthcode).
class OtpauthException : public std::invalid_argument {
public:
    explicit OtpauthException(const std::string& code)
        : std::invalid_argument("OtpauthException(" + code + ")"), _code(code) {}

    QString code() const { return QString::fromStdString(_code); }

private:
    std::string _code;
};

// A time-based one-time code key as an otpauth URI holds it (the Key Uri Format):
// "otpauth://totp/<issuer>:<account>?secret=<Base32>&issuer=…&algorithm=…&digits=…&period=…".
struct OtpauthKey {
    QString issuer;
    QString account;
    TotpKey key;

    bool operator==(const OtpauthKey&) const = default;
};

// Reads an otpauth URI of type totp ("otpauth://totp/…", or "otpauth://totp?…" without a label;
// the scheme and type in any letter case). The label and the
// values are percent-decoded; the issuer parameter wins over the label's prefix. Without them
// the algorithm is SHA1, the digits 6 and the period 30 s; unknown parameters are ignored.
// Throws OtpauthException for another URI, a missing or bad Base32 secret, digits other than 6 or
// 8, a period outside 1 s to a day, or an algorithm other than SHA1, SHA256 and SHA512.
OtpauthKey parseOtpauthUri(const QString& uri);

// Whether the text is meant as an otpauth URI of type totp: its scheme and type, nothing more.
bool looksLikeTotpUri(const QString& text);

// The otpauth URI of a bare Base32 secret with the default parameters, for a key typed in.
// Throws OtpauthException (kMissingSecret, kBadSecret) when the text is not Base32 or holds fewer
// than 80 bits (16 characters), which no service issues and ordinary words would.
QString otpauthUriOfSecret(const QString& base32);

// The labels of a line "<label>: <Base32 secret>" that holds a one-time code key, in lower case.
const QStringList& oneTimeCodeLabels();

// The key a message line holds, if any: an otpauth URI of type totp (the whole line, or the
// value of a line "<label>: <URI>"), or a line "<totp|otp|2fa>: <Base32 secret>" (of 80 bits at
// least, as otpauthUriOfSecret asks). None for any
// other line and for a key that does not read (that line shows as it is).
std::optional<OtpauthKey> oneTimeCodeOfLine(const QString& line);

// What the user typed or a QR code held, as the otpauth URI to keep: an otpauth URI of type totp
// as it is (trimmed; it keeps its issuer and whatever else it carries), a line
// "<totp|otp|2fa>: <key>" by its key, or a bare Base32 secret as otpauthUriOfSecret makes it.
// Throws OtpauthException when it holds no key that reads.
QString otpauthUriOfInput(const QString& text);

}  // namespace nimbral
