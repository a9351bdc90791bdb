// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/crypto/Sha256.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <optional>

namespace nimbral {
namespace {

struct Vector {
    const char* name;
    QByteArray input;
    const char* hex;
};

// FIPS 180-2's examples and the million a's, and a text of odd length across the engines' blocks.
const Vector kVectors[] = {
    {"empty", QByteArray(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", QByteArray("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"two blocks", QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"a million a", QByteArray(1'000'000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

class Sha256Test : public ::testing::TestWithParam<Sha256::Engine> {};

// Every engine gives the standard digests, whether the bytes come at once or in pieces of sizes
// that cut blocks anywhere: the upload hashes the bundle as its writer hands it over.
TEST_P(Sha256Test, GivesTheStandardDigestWhateverThePieces) {
    std::optional<Sha256> probe = Sha256::withEngine(GetParam());
    if (!probe) {
        GTEST_SKIP() << "this engine cannot be loaded here";
    }
    for (const Vector& vector : kVectors) {
        for (const qsizetype piece :
             {qsizetype(1) << 30, qsizetype(1), qsizetype(63), qsizetype(4097)}) {
            if (piece == 1 && vector.input.size() > 1000) {
                continue;  // a million calls prove nothing more than 4097-byte pieces
            }
            std::optional<Sha256> hash = Sha256::withEngine(GetParam());
            ASSERT_TRUE(hash);
            EXPECT_EQ(hash->engine(), GetParam());
            for (qsizetype done = 0; done < vector.input.size(); done += piece) {
                hash->add(QByteArrayView(vector.input)
                              .sliced(done, qMin(piece, vector.input.size() - done)));
            }
            EXPECT_EQ(hash->result().toHex(), QByteArray(vector.hex))
                << vector.name << " in pieces of " << piece;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, Sha256Test,
                         ::testing::Values(Sha256::Engine::openssl, Sha256::Engine::sodium,
                                           Sha256::Engine::qt));

// On this machine libcrypto is there: the default is OpenSSL's, the fastest.
TEST(Sha256DefaultTest, PrefersOpenSslWhereItLoads) {
    if (!Sha256::withEngine(Sha256::Engine::openssl)) {
        GTEST_SKIP() << "no libcrypto here";
    }
    EXPECT_EQ(Sha256().engine(), Sha256::Engine::openssl);
    EXPECT_EQ(Sha256::hex("abc"),
              QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

}  // namespace
}  // namespace nimbral
