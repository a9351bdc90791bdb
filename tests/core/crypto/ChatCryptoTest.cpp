#include "CryptoTestSupport.h"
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

}  // namespace
}  // namespace nimbral
