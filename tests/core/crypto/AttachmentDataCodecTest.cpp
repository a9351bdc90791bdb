// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CryptoTestSupport.h"
#include "core/json/FormatException.h"

#include <gtest/gtest.h>

namespace nimbral {
namespace {

QByteArray everyByteValue() {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i) {
        bytes.append(static_cast<char>(i));
    }
    return bytes;
}

// Attachment content goes through the constant-time codec and must come out as the same standard
// padded Base64 any other reader of the vault produces, for every length remainder.
TEST(AttachmentDataCodecTest, EncodesStandardPaddedBase64AndDecodesItBack) {
    const auto crypto = test::makeCheapCrypto();
    const QByteArray cases[] = {
        "", "a", "ab", "abc", "abcd", everyByteValue(), QByteArray(70'001, '\xff')};
    for (const QByteArray& bytes : cases) {
        const QByteArray text = crypto->encodeAttachmentData(bytes);
        EXPECT_EQ(text, bytes.toBase64()) << bytes.size();
        EXPECT_EQ(crypto->decodeAttachmentData(text), bytes) << bytes.size();
    }
}

// The caller's copy of the bytes stays intact: only a buffer nobody else holds is wiped.
TEST(AttachmentDataCodecTest, EncodingLeavesASharedBufferAlone) {
    const auto crypto = test::makeCheapCrypto();
    const QByteArray original("secret file content");
    const QByteArray shared = original;
    EXPECT_EQ(crypto->encodeAttachmentData(shared), original.toBase64());
    EXPECT_EQ(shared, QByteArray("secret file content"));
}

TEST(AttachmentDataCodecTest, RejectsTextThatIsNotCanonicalBase64) {
    const auto crypto = test::makeCheapCrypto();
    const char* invalid[] = {"YWJ", "YW=j", "YWJj\n", "YW Jj", "YWJ*", "YR==", "YWJjZA=", "%%%%"};
    for (const char* text : invalid) {
        EXPECT_THROW(crypto->decodeAttachmentData(text), FormatException) << text;
    }
}

}  // namespace
}  // namespace nimbral
