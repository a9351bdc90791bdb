// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/secrets/Otpauth.h"

#include <QUrl>

namespace nimbral {

namespace {

// Reads one-time code keys from otpauth URIs, labelled lines and bare Base32 text, and builds a
// URI from a bare secret. looksLikeTotpUri decides which path a text takes, and both paths end in
// secretOf, which is stricter for a bare secret. Refusals travel as OtpauthException;
// oneTimeCodeOfLine turns them into an empty result, while the other entry points let them reach
// the caller.
constexpr QStringView kScheme = u"otpauth://";
constexpr QStringView kTotpType = u"totp";
// Base32 carries 5 bits a character, so 10 bytes are 80 bits or 16 characters.
constexpr qsizetype kMinimumBareSecretBytes = 10;

// The plus signs are replaced before decoding, so an escaped plus survives: "a+b%2Bc" gives "a
// b+c". Labels are decoded with plusIsSpace off and keep a literal plus.
QString percentDecoded(QStringView text, bool plusIsSpace) {
    QByteArray bytes = text.toUtf8();
    if (plusIsSpace) {
        bytes.replace('+', ' ');
    }
    return QUrl::fromPercentEncoding(bytes);
}

TotpAlgorithm algorithmNamed(const QString& name) {
    // Letter case and outer blanks do not matter, but an empty name matches nothing and throws
    // instead of falling back to the default.
    const QString upper = name.trimmed().toUpper();
    if (upper == u"SHA1") {
        return TotpAlgorithm::sha1;
    }
    if (upper == u"SHA256") {
        return TotpAlgorithm::sha256;
    }
    if (upper == u"SHA512") {
        return TotpAlgorithm::sha512;
    }
    throw OtpauthException(otpauthcode::kBadAlgorithm);
}

int digitsOf(const QString& text) {
    bool ok = false;
    const int digits = text.trimmed().toInt(&ok);
    // toInt clears ok for empty or non-numeric text, so "digits=" is refused just like "digits=7".
    if (!ok || (digits != 6 && digits != 8)) {
        throw OtpauthException(otpauthcode::kBadDigits);
    }
    return digits;
}

int periodOf(const QString& text) {
    bool ok = false;
    const int period = text.trimmed().toInt(&ok);
    if (!ok || period < 1 || period > TotpKey::kMaximumPeriod) {
        throw OtpauthException(otpauthcode::kBadPeriod);
    }
    return period;
}

enum class SecretSource { uri, bare };

QByteArray secretOf(const QString& base32, SecretSource source) {
    // Tested before decoding so that an absent key and an unreadable one get different codes.
    if (base32.trimmed().isEmpty()) {
        throw OtpauthException(otpauthcode::kMissingSecret);
    }
    std::optional<QByteArray> secret = decodeTotpSecret(base32.trimmed());
    if (!secret) {
        throw OtpauthException(otpauthcode::kBadSecret);
    }
    // A URI's key is what its service issued. Without a URI around it, short words ("hello
    // world") would read as Base32 too; a service's key is at least 80 bits.
    if (source == SecretSource::bare && secret->size() < kMinimumBareSecretBytes) {
        throw OtpauthException(otpauthcode::kBadSecret);
    }
    return *std::move(secret);
}

// The line's label and value around its first ": ", both trimmed; none when either is empty.
std::optional<std::pair<QString, QString>> labelAndValue(const QString& line) {
    // Splits at the first colon followed by a space: "a: b: c" gives "a" and "b: c", and
    // "totp:KEY" gives none.
    const qsizetype colon = line.indexOf(u": ");
    if (colon < 0) {
        return std::nullopt;
    }
    QString label = line.left(colon).trimmed();
    QString value = line.mid(colon + 2).trimmed();
    if (label.isEmpty() || value.isEmpty()) {
        return std::nullopt;
    }
    return std::pair{std::move(label), std::move(value)};
}

bool isOneTimeCodeLabel(const QString& label) {
    return oneTimeCodeLabels().contains(label.trimmed().toLower());
}

}  // namespace

bool looksLikeTotpUri(const QString& text) {
    const QStringView trimmed = QStringView(text).trimmed();
    if (!trimmed.startsWith(kScheme, Qt::CaseInsensitive) ||
        !trimmed.mid(kScheme.size()).startsWith(kTotpType, Qt::CaseInsensitive)) {
        return false;
    }
    // The type ends the authority: "otpauth://totp/…", or "otpauth://totp?…" without a label.
    const QStringView after = trimmed.mid(kScheme.size() + kTotpType.size());
    return after.isEmpty() || after.front() == u'/' || after.front() == u'?';
}

OtpauthKey parseOtpauthUri(const QString& uri) {
    if (!looksLikeTotpUri(uri)) {
        throw OtpauthException(otpauthcode::kNotOtpauth);
    }
    QStringView rest = QStringView(uri).trimmed().mid(kScheme.size() + kTotpType.size());
    if (rest.startsWith(u'/')) {
        rest = rest.mid(1);
    }
    // The fragment is cut off before the query is looked for, so a question mark inside it cannot
    // start one.
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) {
        rest = rest.left(hash);
    }
    const qsizetype question = rest.indexOf(u'?');
    const QStringView label = question < 0 ? rest : rest.left(question);
    const QStringView query = question < 0 ? QStringView() : rest.mid(question + 1);

    OtpauthKey result;
    // Decoded before the split, so "Acme%3Aann" yields the same issuer and account as "Acme:ann".
    const QString decodedLabel = percentDecoded(label, false);
    const qsizetype colon = decodedLabel.indexOf(u':');
    if (colon >= 0) {
        result.issuer = decodedLabel.left(colon).trimmed();
        result.account = decodedLabel.mid(colon + 1).trimmed();
    } else {
        result.account = decodedLabel.trimmed();
    }

    // Being optional, it tells a parameter not yet seen from an empty one: in "secret=&secret=KEY"
    // the empty value stands and the URI is refused.
    std::optional<QString> secret;
    for (const QStringView pair : query.split(u'&', Qt::SkipEmptyParts)) {
        // Cuts at the first equals sign, so Base32 padding at the end of a secret stays in the
        // value.
        const qsizetype equals = pair.indexOf(u'=');
        const QString name = percentDecoded(equals < 0 ? pair : pair.left(equals), true).toLower();
        const QString value = equals < 0 ? QString() : percentDecoded(pair.mid(equals + 1), true);
        // The first of a repeated parameter counts, as for the secret.
        if (name == u"secret" && !secret) {
            secret = value;
        } else if (name == u"issuer") {
            // A blank issuer leaves the label's prefix in place.
            if (!value.trimmed().isEmpty()) {
                result.issuer = value.trimmed();
            }
        } else if (name == u"algorithm") {
            result.key.algorithm = algorithmNamed(value);
        } else if (name == u"digits") {
            result.key.digits = digitsOf(value);
        } else if (name == u"period") {
            result.key.period = periodOf(value);
        }
    }
    // Checked after the loop because parameters may come in any order; a bad digits, period or
    // algorithm value is therefore reported ahead of a bad secret.
    result.key.secret = secretOf(secret.value_or(QString()), SecretSource::uri);
    return result;
}

QString otpauthUriOfSecret(const QString& base32) {
    const QByteArray secret = secretOf(base32, SecretSource::bare);
    // Encoded again from the decoded bytes, so the typed text itself never enters the URI.
    return QStringLiteral("otpauth://totp/?secret=") + encodeTotpSecret(secret);
}

const QStringList& oneTimeCodeLabels() {
    static const QStringList labels{QStringLiteral("totp"), QStringLiteral("otp"),
                                    QStringLiteral("2fa")};
    return labels;
}

std::optional<OtpauthKey> oneTimeCodeOfLine(const QString& line) {
    try {
        // The whole line is tried before splitting, since a URI with an unescaped ": " in its
        // label would otherwise be cut there.
        if (looksLikeTotpUri(line)) {
            return parseOtpauthUri(line);
        }
        const std::optional<std::pair<QString, QString>> parts = labelAndValue(line);
        if (!parts) {
            return std::nullopt;
        }
        // A URI is accepted after any label, but a bare secret needs one of oneTimeCodeLabels, so
        // ordinary labelled text is not taken for a key.
        if (looksLikeTotpUri(parts->second)) {
            return parseOtpauthUri(parts->second);
        }
        if (isOneTimeCodeLabel(parts->first)) {
            OtpauthKey key;
            key.key.secret = secretOf(parts->second, SecretSource::bare);
            return key;
        }
    } catch (const OtpauthException&) {
        // A key that does not read: the line shows as typed.
    }
    return std::nullopt;
}

QString otpauthUriOfInput(const QString& text) {
    const QString trimmed = text.trimmed();
    if (looksLikeTotpUri(trimmed)) {
        // The URI is kept on one line of the message.
        if (trimmed.contains(u'\n') || trimmed.contains(u'\r')) {
            throw OtpauthException(otpauthcode::kNotOtpauth);
        }
        // Called for its exceptions alone; the result is dropped and the text is kept as given.
        parseOtpauthUri(trimmed);
        return trimmed;
    }
    const std::optional<std::pair<QString, QString>> parts = labelAndValue(trimmed);
    if (parts && isOneTimeCodeLabel(parts->first)) {
        // The value may be a URI, a bare secret or another labelled line. Each call drops a label,
        // so the text shrinks and the recursion ends.
        return otpauthUriOfInput(parts->second);
    }
    return otpauthUriOfSecret(trimmed);
}

}  // namespace nimbral
