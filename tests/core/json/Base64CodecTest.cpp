#include "core/json/Base64Codec.h"

#include "core/crypto/SecretCodec.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/json/FormatException.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbral {
namespace {

// The fast codec for ciphertext and libsodium's constant-time codec for secrets must agree on
// every input, or a package would open through one path and not the other.
TEST(Base64CodecTest, EncodesLikeLibsodiumForEveryTailLength) {
    const auto sodium = SodiumLibrary::load();
    for (qsizetype size = 0; size <= 70; ++size) {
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
