// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CryptoTestSupport.h"
#include "core/crypto/SecretCodec.h"
#include "core/json/FormatException.h"

#include <gtest/gtest.h>

namespace nimbral {
namespace {

TEST(SecretCodecTest, GuardedDecodingChecksTheLength) {
    const auto sodium = test::sodium();
    const QByteArray key = sodium->randomBytes(32);
    const GuardedBytes guarded =
        secret::fromBase64Guarded(sodium, secret::toBase64(*sodium, key), 32, "key");
    EXPECT_EQ(guarded.read().view(), key);
    EXPECT_THROW(
        secret::fromBase64Guarded(sodium, secret::toBase64(*sodium, key.first(31)), 32, "key"),
        FormatException);
    EXPECT_THROW(secret::fromBase64Guarded(sodium, secret::toBase64(*sodium, key + "x"), 32, "key"),
                 FormatException);
    EXPECT_THROW(
        secret::fromBase64Guarded(sodium, "not base64 at all but 44 characters long!!!", 32, "key"),
        FormatException);
}

TEST(SecretCodecTest, StrictUtf8RejectsMalformedBytesAndKeepsAByteOrderMark) {
    EXPECT_EQ(secret::decodeUtf8Strict("Привет 👋"), QStringLiteral("Привет 👋"));
    EXPECT_EQ(secret::decodeUtf8Strict("\xEF\xBB\xBFx"), QString(QChar(0xFEFF)) + u'x');
    for (const char* bad : {"\xC3", "a\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xF0\x9F\x91"}) {
        EXPECT_THROW(secret::decodeUtf8Strict(bad), FormatException) << bad;
    }
}

}  // namespace
}  // namespace nimbral
