// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/secrets/Otpauth.h"

#include <gtest/gtest.h>

#include <optional>

namespace nimbral {
namespace {

// "12345678901234567890" (RFC 6238's SHA-1 seed) in Base32.
constexpr const char16_t* kSeed = u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
const QByteArray kSeedBytes("12345678901234567890");

OtpauthKey keyOf(const char16_t* issuer, const char16_t* account,
                 TotpAlgorithm algorithm = TotpAlgorithm::sha1, int digits = 6, int period = 30) {
    OtpauthKey key;
    key.issuer = QString::fromUtf16(issuer);
    key.account = QString::fromUtf16(account);
    key.key.secret = kSeedBytes;
    key.key.algorithm = algorithm;
    key.key.digits = digits;
    key.key.period = period;
    return key;
}

TEST(OtpauthTest, UrisReadWithTheirParametersAndDefaults) {
    struct Case {
        const char16_t* uri;
        OtpauthKey key;
    };
    const Case cases[] = {
        {u"otpauth://totp/alice@example.com?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ",
         keyOf(u"", u"alice@example.com")},
        {u"otpauth://totp/Example:alice@example.com?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
         u"&issuer=Example",
         keyOf(u"Example", u"alice@example.com")},
        // The issuer parameter wins over the label's prefix.
        {u"otpauth://totp/Old:alice?issuer=New&secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ",
         keyOf(u"New", u"alice")},
        // Percent-encoding in the label (the colon too) and in the values; "+" is a space in a
        // value only.
        {u"otpauth://totp/ACME%20Co%3A%20john.doe%40email.com?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3"
         u"TQOJQ&issuer=ACME+Co",
         keyOf(u"ACME Co", u"john.doe@email.com")},
        {u"otpauth://totp/%D0%91%D0%B0%D0%BD%D0%BA:%D0%B8%D0%B2%D0%B0%D0%BD?secret="
         u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ",
         keyOf(u"Банк", u"иван")},
        {u"otpauth://totp/a+b?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", keyOf(u"", u"a+b")},
        {u"otpauth://totp/x?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&algorithm=SHA256&digits=8"
         u"&period=60",
         keyOf(u"", u"x", TotpAlgorithm::sha256, 8, 60)},
        {u"otpauth://totp/x?algorithm=sha512&secret=gezdgnbvgy3tqojqgezdgnbvgy3tqojq",
         keyOf(u"", u"x", TotpAlgorithm::sha512)},
        {u"otpauth://totp/x?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&algorithm=SHA1&digits=6"
         u"&period=30",
         keyOf(u"", u"x")},
        // Scheme and type in any case, unknown parameters, a fragment, spaces around.
        {u"  OTPAUTH://TOTP/x?image=https%3A%2F%2Fe.com%2Fa.png&secret=GEZDGNBVGY3TQOJQGEZDGNBV"
         u"GY3TQOJQ#top ",
         keyOf(u"", u"x")},
        // No label at all, as for a key typed in.
        {u"otpauth://totp/?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", keyOf(u"", u"")},
        {u"otpauth://totp?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", keyOf(u"", u"")},
        // A secret with padding and percent-encoded "=".
        {u"otpauth://totp/x?secret=MZXW6%3D%3D%3D",
         [] {
             OtpauthKey k = keyOf(u"", u"x");
             k.key.secret = QByteArray("foo");
             return k;
         }()},
    };
    for (const Case& c : cases) {
        const QString uri = QString::fromUtf16(c.uri);
        EXPECT_EQ(parseOtpauthUri(uri), c.key) << uri.toStdString();
    }
}

TEST(OtpauthTest, BadUrisAreRefusedWithTheirCode) {
    struct Case {
        const char16_t* uri;
        const char* code;
    };
    const Case cases[] = {
        {u"https://example.com/?secret=GEZDGNBVGY3TQOJQ", otpauthcode::kNotOtpauth},
        {u"otpauth://hotp/x?secret=GEZDGNBVGY3TQOJQ&counter=1", otpauthcode::kNotOtpauth},
        {u"otpauth://totpx/x?secret=GEZDGNBVGY3TQOJQ", otpauthcode::kNotOtpauth},
        {u"otpauth:totp/x?secret=GEZDGNBVGY3TQOJQ", otpauthcode::kNotOtpauth},
        {u"otpauth://totp/x", otpauthcode::kMissingSecret},
        {u"otpauth://totp/x?issuer=A", otpauthcode::kMissingSecret},
        {u"otpauth://totp/x?secret=", otpauthcode::kMissingSecret},
        {u"otpauth://totp/x?secret", otpauthcode::kMissingSecret},
        {u"otpauth://totp/x?secret=GEZDGNBVGY3TQOJ1", otpauthcode::kBadSecret},
        {u"otpauth://totp/x?secret=GEZD-GNBV", otpauthcode::kBadSecret},
        {u"otpauth://totp/x?secret=A", otpauthcode::kBadSecret},
        {u"otpauth://totp/x?secret=%D0%90%D0%91", otpauthcode::kBadSecret},
        {u"otpauth://totp/x?secret=GEZDGNBVGY3TQOJQ&digits=7", otpauthcode::kBadDigits},
        {u"otpauth://totp/x?secret=GEZDGNBVGY3TQOJQ&digits=", otpauthcode::kBadDigits},
        {u"otpauth://totp/x?secret=GEZDGNBVGY3TQOJQ&digits=six", otpauthcode::kBadDigits},
        {u"otpauth://totp/x?secret=GEZDGNBVGY3TQOJQ&period=0", otpauthcode::kBadPeriod},
        {u"otpauth://totp/x?secret=GEZDGNBVGY3TQOJQ&period=-30", otpauthcode::kBadPeriod},
        {u"otpauth://totp/x?secret=GEZDGNBVGY3TQOJQ&period=86401", otpauthcode::kBadPeriod},
        {u"otpauth://totp/x?secret=GEZDGNBVGY3TQOJQ&period=30s", otpauthcode::kBadPeriod},
        {u"otpauth://totp/x?secret=GEZDGNBVGY3TQOJQ&algorithm=MD5", otpauthcode::kBadAlgorithm},
        {u"otpauth://totp/x?secret=GEZDGNBVGY3TQOJQ&algorithm=SHA-256", otpauthcode::kBadAlgorithm},
    };
    for (const Case& c : cases) {
        const QString uri = QString::fromUtf16(c.uri);
        try {
            parseOtpauthUri(uri);
            ADD_FAILURE() << "read: " << uri.toStdString();
        } catch (const OtpauthException& e) {
            EXPECT_EQ(e.code(), QString::fromLatin1(c.code)) << uri.toStdString();
        }
    }
}

OtpauthKey bare16() {
    OtpauthKey key;
    key.key.secret = QByteArray("1234567890");
    return key;
}

TEST(OtpauthTest, MessageLinesHoldingAKey) {
    const OtpauthKey bare = keyOf(u"", u"");
    struct Case {
        const char16_t* line;
        std::optional<OtpauthKey> key;
    };
    const Case cases[] = {
        {u"otpauth://totp/Example:alice?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ",
         keyOf(u"Example", u"alice")},
        {u"totp: otpauth://totp/Example:alice?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ",
         keyOf(u"Example", u"alice")},
        // Any label before a URI.
        {u"Google: otpauth://totp/alice?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ",
         keyOf(u"", u"alice")},
        {u"totp: GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", bare},
        {u"OTP: gezd gnbv gy3t qojq gezd gnbv gy3t qojq", bare},
        {u"2fa: GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", bare},
        {u"  2FA :  GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ  ", bare},
        // Not keys: other labels, bad secrets, bad URIs, no ": ".
        {u"пароль: GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", std::nullopt},
        {u"totp: not a secret", std::nullopt},
        {u"totp: GEZDGNBVGY3TQOJ", std::nullopt},  // 75 bits
        {u"totp: GEZDGNBVGY3TQOJQ", bare16()},     // 80 bits
        {u"totp: ", std::nullopt},
        {u"totp:GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", std::nullopt},
        {u"totp: otpauth://totp/x?secret=GEZD&digits=7", std::nullopt},
        {u"otpauth://hotp/x?secret=GEZDGNBVGY3TQOJQ", std::nullopt},
        {u"see otpauth://totp/x?secret=GEZDGNBVGY3TQOJQ", std::nullopt},
        {u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", std::nullopt},
        {u"", std::nullopt},
    };
    for (const Case& c : cases) {
        const QString line = QString::fromUtf16(c.line);
        EXPECT_EQ(oneTimeCodeOfLine(line), c.key) << line.toStdString();
    }
}

TEST(OtpauthTest, TypedInputBecomesTheUriToKeep) {
    struct Case {
        const char16_t* input;
        const char16_t* uri;  // nullptr: refused
    };
    const Case cases[] = {
        // A URI stays as it is, with all it carries.
        {u" otpauth://totp/ACME:bob?secret=GEZDGNBVGY3TQOJQ&issuer=ACME&image=x ",
         u"otpauth://totp/ACME:bob?secret=GEZDGNBVGY3TQOJQ&issuer=ACME&image=x"},
        // A bare secret, as written in groups and in lower case, with the defaults.
        {kSeed, u"otpauth://totp/?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"},
        {u"gezd gnbv gy3t qojq", u"otpauth://totp/?secret=GEZDGNBVGY3TQOJQ"},
        // Fewer than 80 bits: ordinary words would read as keys.
        {u"MZXW6===", nullptr},
        {u"GEZDGNBVGY3TQOJ", nullptr},
        // A whole line typed in.
        {u"totp: GEZDGNBVGY3TQOJQ", u"otpauth://totp/?secret=GEZDGNBVGY3TQOJQ"},
        {u"2fa: otpauth://totp/x?secret=GEZDGNBVGY3TQOJQ",
         u"otpauth://totp/x?secret=GEZDGNBVGY3TQOJQ"},
        {u"", nullptr},
        {u"hello world", nullptr},
        {u"otpauth://totp/x?secret=GEZDGNBVGY3TQOJQ&digits=9", nullptr},
        {u"otpauth://totp/x?secret=GEZDGNBVGY3TQOJQ\notpauth://totp/y?secret=GEZD", nullptr},
        {u"otpauth://hotp/x?secret=GEZDGNBVGY3TQOJQ", nullptr},
    };
    for (const Case& c : cases) {
        const QString input = QString::fromUtf16(c.input);
        if (c.uri == nullptr) {
            EXPECT_THROW(otpauthUriOfInput(input), OtpauthException) << input.toStdString();
            continue;
        }
        const QString uri = otpauthUriOfInput(input);
        EXPECT_EQ(uri, QString::fromUtf16(c.uri)) << input.toStdString();
        // Whatever is kept reads back as a key of its own line.
        EXPECT_TRUE(oneTimeCodeOfLine(QStringLiteral("totp: ") + uri).has_value());
    }
}

}  // namespace
}  // namespace nimbral
