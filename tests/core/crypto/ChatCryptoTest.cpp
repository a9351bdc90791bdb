// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CryptoTestSupport.h"
#include "core/crypto/ChatCrypto.h"
#include "core/crypto/VaultCryptoExceptions.h"
#include "core/json/Base64Codec.h"
#include "core/json/FormatException.h"

#include <gtest/gtest.h>

namespace nimbral {
namespace {

TEST(ChatCryptoTest, IdentityIsAMatchingX25519KeyPair) {
    auto crypto = test::makeCheapCrypto();
    const ChatIdentity identity = crypto->createChatIdentity();
    const QByteArray publicKey = base64::decode(identity.publicKey.toStdString());
    const QByteArray privateKey = base64::decode(identity.privateKey.toStdString());
    ASSERT_EQ(publicKey.size(), 32);
    ASSERT_EQ(privateKey.size(), 32);
    unsigned char derived[32];
    test::sodium()->api().crypto_scalarmult_base(
        derived, reinterpret_cast<const unsigned char*>(privateKey.constData()));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(derived), 32), publicKey);
    EXPECT_NE(crypto->createChatIdentity(), identity);
    EXPECT_EQ(chatcrypto::publicKeyOf(test::sodium(), identity.privateKey), identity.publicKey);
    EXPECT_NE(chatcrypto::publicKeyOf(test::sodium(), crypto->createChatIdentity().privateKey),
              identity.publicKey);
    for (const QString& malformed : {QString(), QStringLiteral("not base64!"),
                                     QString::fromLatin1(QByteArray(31, 'k').toBase64())}) {
        EXPECT_THROW(chatcrypto::publicKeyOf(test::sodium(), malformed), FormatException);
    }
}

TEST(ChatCryptoTest, SealingTwiceDiffersAndBothOpen) {
    auto crypto = test::makeCheapCrypto();
    const ChatIdentity identity = crypto->createChatIdentity();
    const QString text = QStringLiteral("{\"version\":1,\"text\":\"Привет 👋\"}");
    const QString first = crypto->encryptChatPayload(text, identity.publicKey);
    const QString second = crypto->encryptChatPayload(text, identity.publicKey);
    EXPECT_NE(first, second);
    EXPECT_EQ(base64::decode(first.toStdString()).size(), text.toUtf8().size() + 48);
    EXPECT_EQ(crypto->decryptChatPayload(first, identity.privateKey), text);
    EXPECT_EQ(crypto->decryptChatPayload(second, identity.privateKey), text);
    EXPECT_EQ(crypto->decryptChatPayload(crypto->encryptChatPayload("", identity.publicKey),
                                         identity.privateKey),
              QString());
}

TEST(ChatCryptoTest, FailuresOfKeysAndPayloads) {
    auto crypto = test::makeCheapCrypto();
    const ChatIdentity identity = crypto->createChatIdentity();
    const ChatIdentity other = crypto->createChatIdentity();
    const QString sealed = crypto->encryptChatPayload(QStringLiteral("hi"), identity.publicKey);

    EXPECT_THROW(crypto->decryptChatPayload(sealed, other.privateKey), SodiumDecryptionException);
    QByteArray altered = base64::decode(sealed.toStdString());
    altered[40] = static_cast<char>(altered[40] ^ 1);
    EXPECT_THROW(crypto->decryptChatPayload(QString::fromStdString(base64::encode(altered)),
                                            identity.privateKey),
                 SodiumDecryptionException);
    EXPECT_THROW(crypto->decryptChatPayload(QString::fromStdString(base64::encode("short")),
                                            identity.privateKey),
                 SodiumDecryptionException);

    const QString shortKey = QString::fromStdString(base64::encode(QByteArray(31, 'k')));
    EXPECT_THROW(crypto->encryptChatPayload("hi", shortKey), FormatException);
    EXPECT_THROW(crypto->encryptChatPayload("hi", "not base64"), FormatException);
    EXPECT_THROW(crypto->decryptChatPayload(sealed, shortKey), FormatException);
    EXPECT_THROW(crypto->decryptChatPayload("@@@@", identity.privateKey), FormatException);
}

TEST(ChatCryptoTest, MalformedUtf8PlaintextFails) {
    auto crypto = test::makeCheapCrypto();
    const ChatIdentity identity = crypto->createChatIdentity();
    const QByteArray publicKey = base64::decode(identity.publicKey.toStdString());
    const QByteArray message("ok \xC3");
    QByteArray sealed(message.size() + 48, '\0');
    ASSERT_EQ(test::sodium()->api().crypto_box_seal(
                  reinterpret_cast<unsigned char*>(sealed.data()),
                  reinterpret_cast<const unsigned char*>(message.constData()),
                  static_cast<unsigned long long>(message.size()),
                  reinterpret_cast<const unsigned char*>(publicKey.constData())),
              0);
    EXPECT_THROW(crypto->decryptChatPayload(QString::fromStdString(base64::encode(sealed)),
                                            identity.privateKey),
                 FormatException);
}

// Alice's authenticator for Bob: Bob checks it with his private key and Alice's public key (the
// pair's key is the same from either side); any other pair, message or tag is refused.
TEST(ChatCryptoTest, AuthenticatorHoldsOnlyForItsMessageAndPairOfKeys) {
    auto crypto = test::makeCheapCrypto();
    const auto sodium = test::sodium();
    const ChatIdentity alice = crypto->createChatIdentity();
    const ChatIdentity bob = crypto->createChatIdentity();
    const ChatIdentity mallory = crypto->createChatIdentity();
    const QByteArray message("text|2025-03-05T12:00:00|recipient");
    const QString tag = chatcrypto::authenticate(sodium, message, alice.privateKey, bob.publicKey);
    EXPECT_EQ(base64::decode(tag.toStdString()).size(), 32);
    // Deterministic: the same message and pair give the same tag.
    EXPECT_EQ(chatcrypto::authenticate(sodium, message, alice.privateKey, bob.publicKey), tag);

    QByteArray flipped = base64::decode(tag.toStdString());
    flipped[0] = static_cast<char>(flipped[0] ^ 1);
    struct Case {
        const char* name;
        QByteArray message;
        QString tag;
        QString privateKey;
        QString peerPublicKey;
        bool valid;
    };
    const std::vector<Case> cases{
        {"Bob checks Alice's", message, tag, bob.privateKey, alice.publicKey, true},
        {"Alice checks her own", message, tag, alice.privateKey, bob.publicKey, true},
        {"another message", message + "!", tag, bob.privateKey, alice.publicKey, false},
        {"an empty message", QByteArray(), tag, bob.privateKey, alice.publicKey, false},
        {"a flipped bit", message, QString::fromStdString(base64::encode(flipped)), bob.privateKey,
         alice.publicKey, false},
        {"claimed by Mallory", message, tag, bob.privateKey, mallory.publicKey, false},
        {"checked by Mallory", message, tag, mallory.privateKey, alice.publicKey, false},
        {"made by Mallory for Bob", message,
         chatcrypto::authenticate(sodium, message, mallory.privateKey, bob.publicKey),
         bob.privateKey, alice.publicKey, false},
        {"not Base64", message, "@@@@", bob.privateKey, alice.publicKey, false},
        {"too short", message, QString::fromStdString(base64::encode(QByteArray(31, 't'))),
         bob.privateKey, alice.publicKey, false},
        {"empty", message, "", bob.privateKey, alice.publicKey, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chatcrypto::verifyAuthenticator(sodium, c.message, c.tag, c.privateKey,
                                                  c.peerPublicKey),
                  c.valid)
            << c.name;
    }
}

TEST(ChatCryptoTest, AuthenticatorRefusesMalformedAndLowOrderKeys) {
    auto crypto = test::makeCheapCrypto();
    const auto sodium = test::sodium();
    const ChatIdentity alice = crypto->createChatIdentity();
    const QString shortKey = QString::fromStdString(base64::encode(QByteArray(31, 'k')));
    // The identity point: every private key gives the all-zero shared key with it.
    const QString zeroKey = QString::fromStdString(base64::encode(QByteArray(32, '\0')));
    EXPECT_THROW(chatcrypto::authenticate(sodium, "m", alice.privateKey, shortKey),
                 FormatException);
    EXPECT_THROW(chatcrypto::authenticate(sodium, "m", alice.privateKey, zeroKey), FormatException);
    EXPECT_THROW(chatcrypto::authenticate(sodium, "m", shortKey, alice.publicKey), FormatException);
    EXPECT_THROW(chatcrypto::verifyAuthenticator(sodium, "m", "", alice.privateKey, zeroKey),
                 FormatException);
}

}  // namespace
}  // namespace nimbral
