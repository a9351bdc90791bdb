// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/json/Base64Codec.h"

#include "core/crypto/SecretCodec.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/json/FormatException.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace nimbral {
namespace {

// The fast codec for ciphertext and libsodium's constant-time codec for secrets must agree on
// every input, or a package would open through one path and not the other.
TEST(Base64CodecTest, EncodesLikeLibsodiumForEveryTailLength) {
    const auto sodium = SodiumLibrary::load();
    // Up to 200 bytes: the sixteen-character blocks of the fast decoder and its scalar tail.
    for (qsizetype size = 0; size <= 200; ++size) {
        const QByteArray bytes = sodium->randomBytes(size);
        const std::string fast = base64::encode(bytes);
        EXPECT_EQ(QByteArray::fromStdString(fast), secret::toBase64(*sodium, bytes)) << size;
        EXPECT_EQ(fast, bytes.toBase64().toStdString()) << size;
        EXPECT_EQ(base64::decode(fast), bytes) << size;
        EXPECT_EQ(secret::fromBase64(*sodium, QByteArray::fromStdString(fast)), bytes) << size;
        // Decoded over its own text, as a vault file's ciphertext is.
        std::string inPlace = fast;
        base64::decodeInto(inPlace, inPlace.data());
        EXPECT_EQ(QByteArray::fromStdString(inPlace).first(size), bytes) << size;
    }
}

// A text of whole groups without padding, decoded the plain way: nullopt when a character is
// not in the alphabet. (libsodium cannot be the judge here: its constant-time decoder takes some
// bytes from 0x80 for alphabet characters.)
std::optional<QByteArray> plainDecode(const std::string& text) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QByteArray out;
    for (std::size_t group = 0; group < text.size(); group += 4) {
        std::uint32_t bits = 0;
        for (std::size_t i = group; i < group + 4; ++i) {
            const std::size_t value = alphabet.find(text[i]);
            if (value == std::string::npos) {
                return std::nullopt;
            }
            bits = bits << 6 | std::uint32_t(value);
        }
        out.append(char(bits >> 16)).append(char(bits >> 8)).append(char(bits));
    }
    return out;
}

// Every byte value at every position of a text long enough for several sixteen-character blocks
// of the fast decoder, in place and not: it accepts, refuses and decodes as the plain way does.
TEST(Base64CodecTest, EveryCharacterAnywhereDecodesOrFailsAsThePlainWay) {
    const auto sodium = SodiumLibrary::load();
    const std::string valid = base64::encode(sodium->randomBytes(60));
    ASSERT_EQ(valid.size(), 80U);
    // The last group is left alone: '=' there may be padding, which the tests above cover.
    for (std::size_t at = 0; at < valid.size() - 4; ++at) {
        for (int c = 0; c < 256; ++c) {
            std::string text = valid;
            text[at] = static_cast<char>(c);
            const std::optional<QByteArray> expected = plainDecode(text);
            std::optional<QByteArray> fast;
            std::optional<QByteArray> inPlace;
            try {
                fast = base64::decode(text);
            } catch (const FormatException&) {
            }
            try {
                std::string over = text;
                base64::decodeInto(over, over.data());
                inPlace = QByteArray::fromStdString(over).first(60);
            } catch (const FormatException&) {
            }
            ASSERT_EQ(fast, expected) << "character " << c << " at " << at;
            ASSERT_EQ(inPlace, expected) << "character " << c << " at " << at;
        }
    }
}

TEST(Base64CodecTest, AcceptsExactlyWhatLibsodiumAccepts) {
    const auto sodium = SodiumLibrary::load();
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"QQ==", true},
        {"QUI=", true},
        {"QUJD", true},
        {"QUJDRA==", true},
        {"+/+/", true},
        {"QQ", false},        // padding missing
        {"QQ=", false},       // padding short
        {"QUI", false},       // padding missing
        {"Q===", false},      // one character cannot carry a byte
        {"====", false},      // padding only
        {"QR==", false},      // unused bits set
        {"QUJ=", false},      // unused bits set
        {"QQ==QQ==", false},  // padding inside
        {"QU=D", false},      // padding inside a group
        {"QUJD\n", false},    // whitespace
        {" QUJD", false},     // whitespace
        {"QUJ-", false},      // URL-safe alphabet
        {"QUJ_", false},      // URL-safe alphabet
        {"QUJ\xc3\xa4", false},
        {"QUJDR", false},  // length not a multiple of four
        {"QQ===", false},  // too much padding
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        bool fastAccepted = true;
        try {
            base64::decode(text);
        } catch (const FormatException&) {
            fastAccepted = false;
        }
        bool sodiumAccepted = true;
        try {
            secret::fromBase64(*sodium, QByteArray::fromStdString(text));
        } catch (const FormatException&) {
            sodiumAccepted = false;
        }
        EXPECT_EQ(fastAccepted, c.valid) << text;
        EXPECT_EQ(sodiumAccepted, c.valid) << text;
        // A piece at a time, wherever the pieces end (padding at the end of a piece inside
        // the text among them).
        for (const std::size_t piece : {1, 4, 5, 8}) {
            std::string out(text.size(), '\0');
            std::size_t covered = 0;
            bool accepted = true;
            try {
                base64::decodeInto(text, out.data(), piece, [&](std::string_view done) {
                    EXPECT_EQ(done.data(), text.data() + covered);
                    covered += done.size();
                });
            } catch (const FormatException&) {
                accepted = false;
            }
            EXPECT_EQ(accepted, c.valid) << text << " in pieces of " << piece;
            if (accepted) {
                EXPECT_EQ(covered, text.size());
                EXPECT_EQ(QByteArray::fromStdString(out).first(base64::decodedSize(text)),
                          base64::decode(text));
            }
        }
    }
}

}  // namespace
}  // namespace nimbral
