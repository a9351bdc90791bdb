// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/secrets/Totp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

namespace nimbral {
namespace {

// The seeds of RFC 6238's Appendix B: ASCII digits repeated to the hash's own length.
QByteArray rfcSeed(TotpAlgorithm algorithm) {
    // Ten bytes, so the seeds come out at 20, 32 (3 * 10 + 2) and 64 (6 * 10 + 4) bytes.
    const QByteArray digits("1234567890");
    switch (algorithm) {
        case TotpAlgorithm::sha1:
            return digits.repeated(2);
        case TotpAlgorithm::sha256:
            return digits.repeated(3) + "12";
        case TotpAlgorithm::sha512:
            return digits.repeated(6) + "1234";
    }
    // Reached only by a value that the switch does not list. The empty secret it yields is one
    // that totpCode refuses.
    return {};
}

TEST(TotpTest, RfcAppendixBVectors) {
    struct Case {
        // Needs 64 bits: the last row, 20000000000, does not fit in 32, and neither does its count
        // of 30-second periods if the multiplication back to seconds is done there.
        std::int64_t time;
        const char* sha1;
        const char* sha256;
        const char* sha512;
    };
    const Case cases[] = {
        {59, "94287082", "46119246", "90693936"},
        {1111111109, "07081804", "68084774", "25091201"},
        {1111111111, "14050471", "67062674", "99943326"},
        {1234567890, "89005924", "91819424", "93441116"},
        {2000000000, "69279037", "90698825", "38618901"},
        {20000000000, "65353130", "77737706", "47863826"},
    };
    for (const Case& c : cases) {
        for (const auto& [algorithm, expected] :
             {std::pair{TotpAlgorithm::sha1, c.sha1}, std::pair{TotpAlgorithm::sha256, c.sha256},
              std::pair{TotpAlgorithm::sha512, c.sha512}}) {
            // The period is left at its default, so these vectors also pin that default to the 30
            // seconds the RFC uses.
            TotpKey key;
            key.secret = rfcSeed(algorithm);
            key.algorithm = algorithm;
            key.digits = 8;
            EXPECT_EQ(totpCode(key, c.time), QString::fromLatin1(expected))
                << "time " << c.time << ", algorithm " << static_cast<int>(algorithm);
            // Six digits are the last six of the same truncated value, leading zeros kept.
            key.digits = 6;
            // For example, SHA-1 at 1111111109 gives 07081804 with eight digits and 081804 with
            // six; a code handled as a number would lose the zero.
            EXPECT_EQ(totpCode(key, c.time), QString::fromLatin1(expected).right(6))
                << "time " << c.time << ", algorithm " << static_cast<int>(algorithm);
        }
    }
}

TEST(TotpTest, CodeChangesExactlyAtAMultipleOfThePeriod) {
    struct Case {
        int period;
        std::int64_t boundary;  // a multiple of the period
    };
    // With period 30 and boundary 30, the times tried are 29 (period 0), 30 and 59 (period 1), 60
    // (period 2) and 0 (period 0 again). Different periods can share a six-digit code by chance,
    // so a new row could fail EXPECT_NE although the code is right.
    const Case cases[] = {{30, 1111111110}, {30, 30}, {60, 1234567860}, {1, 1000}, {15, 45}};
    for (const Case& c : cases) {
        TotpKey key;
        key.secret = rfcSeed(TotpAlgorithm::sha1);
        key.period = c.period;
        const QString before = totpCode(key, c.boundary - 1);
        const QString at = totpCode(key, c.boundary);
        EXPECT_NE(before, at) << c.boundary;
        // The new code holds for the whole period and no longer.
        EXPECT_EQ(totpCode(key, c.boundary + c.period - 1), at) << c.boundary;
        EXPECT_NE(totpCode(key, c.boundary + c.period), at) << c.boundary;
        // With a period of 1, boundary - period is the very second that gave `before`, so the
        // check would compare a code with itself.
        if (c.period > 1) {
            EXPECT_EQ(totpCode(key, c.boundary - c.period), before) << c.boundary;
        }
    }
}

TEST(TotpTest, SecondsLeftCountDownToTheNextPeriod) {
    struct Case {
        int period;
        std::int64_t time;
        int left;
    };
    // The result runs from the full period down to 1 and is never 0: at 20000000000 the remainder
    // by 30 is 20, which leaves 10. Times before 1970 follow the same grid, so -1 leaves 1; a
    // plain C++ remainder of -1 would give 31.
    const Case cases[] = {
        {30, 0, 30},           {30, 1, 29},          {30, 29, 1},   {30, 30, 30},
        {30, 1111111109, 1},   {30, 1111111110, 30}, {60, 59, 1},   {60, 61, 59},
        {1, 12345, 1},         {30, -1, 1},          {30, -30, 30}, {86400, 86399, 1},
        {30, 20000000000, 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(totpSecondsLeft(c.period, c.time), c.left)
            << "period " << c.period << ", time " << c.time;
    }
    EXPECT_THROW(totpSecondsLeft(0, 10), std::invalid_argument);
}

TEST(TotpTest, UnusableKeysAreRefused) {
    TotpKey good;
    good.secret = rfcSeed(TotpAlgorithm::sha1);
    // Copies the good key and applies one change, so each bad key breaks a single rule and a
    // missing refusal points to that rule.
    const auto with = [&](auto change) {
        TotpKey key = good;
        change(key);
        return key;
    };
    const TotpKey bad[] = {
        with([](TotpKey& k) { k.secret.clear(); }),
        with([](TotpKey& k) { k.digits = 7; }),
        with([](TotpKey& k) { k.digits = 10; }),
        with([](TotpKey& k) { k.period = 0; }),
        with([](TotpKey& k) { k.period = TotpKey::kMaximumPeriod + 1; }),
    };
    for (const TotpKey& key : bad) {
        EXPECT_THROW(totpCode(key, 59), std::invalid_argument);
    }
    // The control: the unchanged key works, so the refusals above come from the changes. The
    // result is the RFC's 94287082 cut to six digits, which also fixes the defaults for algorithm
    // and length.
    EXPECT_EQ(totpCode(good, 59), QStringLiteral("287082"));
}

TEST(TotpTest, Base32SecretsDecodeAsWrittenAndBadOnesAreRefused) {
    struct Case {
        const char16_t* text;
        std::optional<QByteArray> bytes;
    };
    // Each character carries 5 bits, and left-over bits make no byte: MZXW6 has 25 bits, so 3
    // bytes with 1 bit over. Input without any data gives nullopt, not an empty array.
    const Case cases[] = {
        {u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", QByteArray("12345678901234567890")},
        {u"gezdgnbvgy3tqojqgezdgnbvgy3tqojq", QByteArray("12345678901234567890")},
        {u"GEZD GNBV GY3T QOJQ GEZD GNBV GY3T QOJQ", QByteArray("12345678901234567890")},
        {u"MZXW6===", QByteArray("foo")},
        {u"MZXW6", QByteArray("foo")},
        {u"MZXW6YQ", QByteArray("foob")},
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u"====", std::nullopt},
        {u"MZXW1", std::nullopt},      // 1 is not Base32
        {u"MZXW0", std::nullopt},      // nor 0
        {u"MZXW8", std::nullopt},      // nor 8
        {u"MZXW6=", std::nullopt},     // padding to no length of eight
        {u"MZ=XW6==", std::nullopt},   // padding in the middle
        {u"A", std::nullopt},          // one character holds no byte
        {u"MZXW-6YQ", std::nullopt},   // a dash
        {u"МZXW6", std::nullopt},      // a Cyrillic М
        {u"MZXW6\nYQ", std::nullopt},  // a line break
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(decodeTotpSecret(text), c.bytes) << text.toStdString();
    }
}

TEST(TotpTest, Base32EncodingIsUpperCaseWithoutPaddingAndReadsBack) {
    struct Case {
        QByteArray bytes;
        const char* text;
    };
    // The last row passes its size because a QByteArray built from a bare pointer would end at the
    // leading zero byte. Its 24 bits split into 0, 3, 31, 17 and, filled up with one zero bit, 0:
    // A, D, 7, R, A.
    const Case cases[] = {
        {QByteArray("f"), "MY"},
        {QByteArray("foo"), "MZXW6"},
        {QByteArray("foobar"), "MZXW6YTBOI"},
        {QByteArray("12345678901234567890"), "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"},
        {QByteArray("\x00\xff\x10", 3), "AD7RA"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encodeTotpSecret(c.bytes), QString::fromLatin1(c.text));
        EXPECT_EQ(decodeTotpSecret(QString::fromLatin1(c.text)), c.bytes) << c.text;
    }
}

TEST(TotpTest, CodesShowInTwoGroups) {
    struct Case {
        const char* code;
        const char* shown;
    };
    // The split is in the middle, 3 + 3 or 4 + 4, and the code stays text, so 000042 keeps its
    // zeros.
    const Case cases[] = {{"123456", "123 456"}, {"12345678", "1234 5678"}, {"000042", "000 042"}};
    for (const Case& c : cases) {
        EXPECT_EQ(groupedTotpCode(QString::fromLatin1(c.code)), QString::fromLatin1(c.shown));
    }
}

}  // namespace
}  // namespace nimbral
