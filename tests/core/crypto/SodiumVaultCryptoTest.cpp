// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CryptoTestSupport.h"
#include "core/crypto/PackageCipher.h"
#include "core/crypto/VaultCryptoExceptions.h"
#include "core/json/Base64Codec.h"
#include "core/json/FormatException.h"
#include "core/json/JsonFields.h"
#include "core/json/LargeBuffers.h"
#include "support/CopyBehaviours.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace nimbral {
namespace {

const QString kPassword = QStringLiteral("correct horse 🐴");
const QString kRecovery = QStringLiteral("Recovery Key 2025");

// The code of the SodiumVaultCryptoException that operation throws, "" for other failures and
// "no failure" when it succeeds.
QString failureCode(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const SodiumVaultCryptoException& e) {
        return e.code();
    } catch (...) {
        return {};
    }
    return QStringLiteral("no failure");
}

template <typename Exception>
bool failsWith(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const Exception&) {
        return true;
    } catch (...) {
        return false;
    }
    return false;
}

EncryptedVaultBundle withChange(const EncryptedVaultBundle& bundle,
                                const std::function<void(Json&)>& change) {
    Json dom = test::bundleDom(bundle);
    change(dom);
    return test::bundleFromDom(dom);
}

class SodiumVaultCryptoTest : public ::testing::Test {
protected:
    void SetUp() override {
        crypto = test::makeCheapCrypto();
        bundle = crypto->createVault(kPassword, kRecovery, vault);
    }

    const Vault vault = test::sampleVault();
    std::unique_ptr<SodiumVaultCrypto> crypto;
    EncryptedVaultBundle bundle;
};

TEST_F(SodiumVaultCryptoTest, CreatedBundleHasTheFormatsShape) {
    const Json dom = test::bundleDom(bundle);
    std::vector<std::string> keys;
    for (const auto& [key, value] : dom.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "model", "cipher", "kdf", "vault",
                                              "masterPackage", "recoveryPackage", "updatedAt"}));
    EXPECT_EQ(dom["kdf"]["name"], "argon2id");
    EXPECT_EQ(dom["kdf"]["salt"].get<std::string>().size(), 24u);
    // The kdf object carries the configured parameters.
    EXPECT_EQ(dom["kdf"]["params"].dump(), R"({"memoryKiB":8,"iterations":1,"parallelism":1})");
    for (const char* name : {"vault", "masterPackage", "recoveryPackage"}) {
        const Json& package = dom[name];
        EXPECT_EQ(package.size(), 3u) << name;
        EXPECT_EQ(package["cipher"], "xchacha20-poly1305") << name;
        EXPECT_EQ(package["nonce"].get<std::string>().size(), 32u) << name;
    }
    EXPECT_EQ(dom["masterPackage"]["ciphertext"].get<std::string>().size(), 64u);
    EXPECT_EQ(dom["recoveryPackage"]["ciphertext"].get<std::string>().size(), 64u);
    // Ciphertext of the vault's compact JSON plus the 16-byte tag.
    EXPECT_EQ(base64::decode(dom["vault"]["ciphertext"].get<std::string>()).size(),
              vault.toJsonText().size() + 16);
    EXPECT_EQ(bundle.updatedAt, vault.updatedAt);
}

TEST_F(SodiumVaultCryptoTest, OpensWithPasswordRecoveryKeyAndCurrentKeyInAFreshCrypto) {
    auto other = test::makeCheapCrypto();
    EXPECT_EQ(failureCode([&] { other->unlockWithCurrentVaultKey(bundle); }),
              QStringLiteral("VAULT_KEY_NOT_UNLOCKED"));
    EXPECT_EQ(other->unlockWithMasterPassword(bundle, kPassword), vault);
    EXPECT_EQ(other->unlockWithCurrentVaultKey(bundle), vault);
    auto third = test::makeCheapCrypto();
    EXPECT_EQ(third->unlockWithRecoveryKey(bundle, kRecovery), vault);
    EXPECT_EQ(third->unlockWithCurrentVaultKey(bundle), vault);
}

// Texts are used as their exact UTF-8 bytes: no trimming, no case folding.
TEST_F(SodiumVaultCryptoTest, SecretsAreExactTexts) {
    const QString wrongRecovery[] = {QStringLiteral("recovery key 2025"),
                                     QStringLiteral("RECOVERY KEY 2025"), " " + kRecovery,
                                     kRecovery + " ", QString()};
    for (const QString& key : wrongRecovery) {
        EXPECT_TRUE(failsWith<SodiumDecryptionException>([&] {
            crypto->unlockWithRecoveryKey(bundle, key);
        })) << key.toStdString();
    }
    const QString wrongPasswords[] = {kPassword.toUpper(), kPassword + " ", " " + kPassword,
                                      kPassword.normalized(QString::NormalizationForm_KD) + "x"};
    for (const QString& password : wrongPasswords) {
        EXPECT_TRUE(failsWith<SodiumDecryptionException>([&] {
            crypto->unlockWithMasterPassword(bundle, password);
        })) << password.toStdString();
    }
    // Empty passwords and recovery keys are still exact texts.
    const EncryptedVaultBundle emptyPassword = crypto->createVault(QString(), std::nullopt, vault);
    EXPECT_EQ(crypto->unlockWithMasterPassword(emptyPassword, QString()), vault);
}

TEST_F(SodiumVaultCryptoTest, NoRecoveryPackageWithoutRecoveryKey) {
    for (const std::optional<QString>& none :
         {std::optional<QString>(), std::optional(QString())}) {
        const EncryptedVaultBundle plain = crypto->createVault(kPassword, none, vault);
        EXPECT_EQ(plain.recoveryPackage, nullptr);
        EXPECT_TRUE(plain.toJsonText().contains("\"recoveryPackage\":null"));
        EXPECT_EQ(failureCode([&] { crypto->unlockWithRecoveryKey(plain, kRecovery); }),
                  QStringLiteral("RECOVERY_NOT_ENABLED"));
        EXPECT_EQ(crypto->unlockWithMasterPassword(plain, kPassword), vault);
    }
}

// Every operation that takes a bundle checks version, model and cipher before anything else,
// also before it looks for a current vault key.
TEST_F(SodiumVaultCryptoTest, UnsupportedBundlesFailInEveryOperation) {
    const std::function<void(Json&)> changes[] = {
        [](Json& dom) { dom["version"] = 2; },
        [](Json& dom) { dom["version"] = 4; },
        [](Json& dom) { dom["model"] = "libsodium-vault-key-wrapping-v2"; },
        [](Json& dom) { dom["cipher"] = "aes-256-gcm"; },
    };
    const QString package = crypto->createBiometricVaultKeyPackage();
    for (const auto& change : changes) {
        const EncryptedVaultBundle bad = withChange(bundle, change);
        auto fresh = test::makeCheapCrypto();  // no current vault key
        const std::pair<const char*, std::function<void()>> operations[] = {
            {"master", [&] { crypto->unlockWithMasterPassword(bad, kPassword); }},
            {"recovery", [&] { crypto->unlockWithRecoveryKey(bad, kRecovery); }},
            {"current", [&] { crypto->unlockWithCurrentVaultKey(bad); }},
            {"current without key", [&] { fresh->unlockWithCurrentVaultKey(bad); }},
            {"update", [&] { crypto->updateUnlockedVault(bad, vault); }},
            {"update without key", [&] { fresh->updateUnlockedVault(bad, vault); }},
            {"biometric", [&] { crypto->unlockWithBiometricVaultKeyPackage(bad, package); }},
            {"biometric bad package",
             [&] { fresh->unlockWithBiometricVaultKeyPackage(bad, "not json"); }},
        };
        for (const auto& [name, operation] : operations) {
            EXPECT_EQ(failureCode(operation), QStringLiteral("UNSUPPORTED_BUNDLE")) << name;
        }
    }
}

TEST_F(SodiumVaultCryptoTest, KdfAndCipherChecks) {
    struct Case {
        const char* what;
        std::function<void(Json&)> change;
        QString masterCode;    // expected for unlockWithMasterPassword
        QString recoveryCode;  // expected for unlockWithRecoveryKey
    };
    const QString ok = QStringLiteral("no failure");
    const QString formatError;  // not a coded failure
    const Case cases[] = {
        {"kdf missing", [](Json& d) { d.erase("kdf"); }, "UNSUPPORTED_KDF", ok},
        {"kdf null", [](Json& d) { d["kdf"] = nullptr; }, "UNSUPPORTED_KDF", ok},
        {"kdf scrypt", [](Json& d) { d["kdf"]["name"] = "scrypt"; }, "UNSUPPORTED_KDF", ok},
        {"kdf name missing", [](Json& d) { d["kdf"].erase("name"); }, "UNSUPPORTED_KDF", ok},
        {"salt missing", [](Json& d) { d["kdf"].erase("salt"); }, formatError, ok},
        {"salt number", [](Json& d) { d["kdf"]["salt"] = 16; }, formatError, ok},
        {"salt 15 bytes", [](Json& d) { d["kdf"]["salt"] = "AAAAAAAAAAAAAAAAAAAA"; }, formatError,
         ok},
        {"salt not Base64", [](Json& d) { d["kdf"]["salt"] = "!!!!!!!!!!!!!!!!!!!!!!=="; },
         formatError, ok},
        {"master cipher", [](Json& d) { d["masterPackage"]["cipher"] = "aes"; },
         "UNSUPPORTED_CIPHER", ok},
        {"master cipher missing", [](Json& d) { d["masterPackage"].erase("cipher"); },
         "UNSUPPORTED_CIPHER", ok},
        {"recovery cipher", [](Json& d) { d["recoveryPackage"]["cipher"] = "aes"; }, ok,
         "UNSUPPORTED_CIPHER"},
        {"vault cipher", [](Json& d) { d["vault"]["cipher"] = "aes"; }, "UNSUPPORTED_CIPHER",
         "UNSUPPORTED_CIPHER"},
        {"vault nonce missing", [](Json& d) { d["vault"].erase("nonce"); }, formatError,
         formatError},
        {"vault nonce short", [](Json& d) { d["vault"]["nonce"] = "AAAA"; }, formatError,
         formatError},
        {"vault ciphertext number", [](Json& d) { d["vault"]["ciphertext"] = 5; }, formatError,
         formatError},
        {"master ciphertext not Base64", [](Json& d) { d["masterPackage"]["ciphertext"] = "@"; },
         formatError, ok},
        // The stored parameters are ignored: the configured ones apply.
        {"params altered",
         [](Json& d) {
             d["kdf"]["params"] = Json{{"memoryKiB", 1}, {"iterations", 99}, {"parallelism", 8}};
         },
         ok, ok},
        {"params removed", [](Json& d) { d["kdf"].erase("params"); }, ok, ok},
    };
    for (const Case& c : cases) {
        const EncryptedVaultBundle changed = withChange(bundle, c.change);
        EXPECT_EQ(failureCode([&] { crypto->unlockWithMasterPassword(changed, kPassword); }),
                  c.masterCode)
            << c.what;
        EXPECT_EQ(failureCode([&] { crypto->unlockWithRecoveryKey(changed, kRecovery); }),
                  c.recoveryCode)
            << c.what;
    }
}

TEST_F(SodiumVaultCryptoTest, FormatErrorsAreFormatExceptions) {
    const EncryptedVaultBundle badSalt =
        withChange(bundle, [](Json& d) { d["kdf"]["salt"] = "AAAA"; });
    EXPECT_TRUE(
        failsWith<FormatException>([&] { crypto->unlockWithMasterPassword(badSalt, kPassword); }));
    const EncryptedVaultBundle badNonce =
        withChange(bundle, [](Json& d) { d["vault"]["nonce"] = "A"; });
    EXPECT_TRUE(failsWith<FormatException>([&] { crypto->unlockWithCurrentVaultKey(badNonce); }));
}

// The additional data binds each package to its place: moving or swapping packages fails.
TEST_F(SodiumVaultCryptoTest, PackagesDoNotOpenUnderAnotherLabel) {
    const std::pair<const char*, std::function<void(Json&)>> swaps[] = {
        {"master into recovery", [](Json& d) { d["recoveryPackage"] = d["masterPackage"]; }},
        {"recovery into master", [](Json& d) { d["masterPackage"] = d["recoveryPackage"]; }},
        {"vault into master", [](Json& d) { d["masterPackage"] = d["vault"]; }},
        {"master and recovery swapped",
         [](Json& d) { std::swap(d["masterPackage"], d["recoveryPackage"]); }},
    };
    for (const auto& [name, swap] : swaps) {
        const EncryptedVaultBundle swapped = withChange(bundle, swap);
        // A package of another size (the vault's in the master slot) is refused as malformed
        // before it is decrypted.
        const bool masterOpens = !failsWith<SodiumDecryptionException>([&] {
            crypto->unlockWithMasterPassword(swapped, kPassword);
        }) && !failsWith<FormatException>([&] {
            crypto->unlockWithMasterPassword(swapped, kPassword);
        });
        const bool recoveryOpens = !failsWith<SodiumDecryptionException>(
            [&] { crypto->unlockWithRecoveryKey(swapped, kRecovery); });
        EXPECT_FALSE(masterOpens && recoveryOpens) << name;
    }
    // A vault package re-labelled by hand: the master key wraps the vault key under
    // "masterPackage"; the same bytes presented as the vault package must not open.
    const EncryptedVaultBundle masterAsVault =
        withChange(bundle, [](Json& d) { d["vault"] = d["masterPackage"]; });
    EXPECT_TRUE(failsWith<SodiumDecryptionException>(
        [&] { crypto->unlockWithCurrentVaultKey(masterAsVault); }));
}

// The swaps above also change the key, which alone makes them fail. Here one key seals a
// package under each label, so only the label can tell them apart: each opens under its own
// label alone, as data and as a wrapped key.
TEST(PackageCipherTest, OneKeyOpensEachPackageOnlyUnderItsOwnLabel) {
    const auto sodium = test::sodium();
    const GuardedBytes key =
        GuardedBytes::random(sodium, crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    const std::string_view labels[] = {package::kVaultLabel, package::kMasterLabel,
                                       package::kRecoveryLabel};
    const QByteArray secret(32, '\x5a');
    for (const std::string_view sealedUnder : labels) {
        QByteArray buffer = secret;
        auto* bytes = reinterpret_cast<unsigned char*>(buffer.data());
        const Json sealed = package::seal(
            *sodium, key, bytes, static_cast<std::size_t>(buffer.size()), bytes, sealedUnder);
        for (const std::string_view openedUnder : labels) {
            SCOPED_TRACE(std::string(sealedUnder) + " opened as " + std::string(openedUnder));
            if (openedUnder == sealedUnder) {
                EXPECT_EQ(package::open(*sodium, key, sealed, openedUnder), secret);
                const GuardedBytes unwrapped = package::openKey(
                    sodium, key, sealed, openedUnder, static_cast<std::size_t>(secret.size()));
                const GuardedBytes::ReadAccess plain = unwrapped.read();
                EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(plain.data()),
                                     static_cast<qsizetype>(plain.size())),
                          secret);
            } else {
                EXPECT_TRUE(failsWith<SodiumDecryptionException>(
                    [&] { package::open(*sodium, key, sealed, openedUnder); }));
                EXPECT_TRUE(failsWith<SodiumDecryptionException>([&] {
                    package::openKey(sodium, key, sealed, openedUnder,
                                     static_cast<std::size_t>(secret.size()));
                }));
            }
        }
    }
}

// The stream composes libsodium's construction from its parts: for every length around the
// keystream block, the authenticator's 16-byte blocks and Base64's groups, and pieces of several
// sizes, its ciphertext and tag are byte for byte what the one-shot encryption gives under the
// same nonce, and the package opens under its label only.
TEST(PackageCipherTest, ASealingStreamGivesTheOneShotCiphertext) {
    const auto sodium = test::sodium();
    const GuardedBytes key =
        GuardedBytes::random(sodium, crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    for (const qsizetype size : {0, 1, 15, 16, 17, 63, 64, 65, 191, 192, 193, 4096 + 17}) {
        QByteArray plain(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i) {
            plain[i] = static_cast<char>(i * 131 + 7);
        }
        for (const qsizetype piece : {64, 128, 576, 8192}) {
            SCOPED_TRACE(std::to_string(size) + " bytes in pieces of " + std::to_string(piece));
            package::SealingStream stream(*sodium, key, package::kVaultLabel);
            QByteArray combined = plain;
            auto* bytes = reinterpret_cast<unsigned char*>(combined.data());
            for (qsizetype done = 0; done < size; done += piece) {
                stream.encrypt(bytes + done, std::size_t(qMin(piece, size - done)));
            }
            const auto tag = stream.finish();
            combined.append(reinterpret_cast<const char*>(tag.data()), qsizetype(tag.size()));

            Json sealed = stream.package();
            const QByteArray nonce = base64::decode(sealed["nonce"].get_ref<const std::string&>());
            QByteArray oneShot(size + qsizetype(tag.size()), Qt::Uninitialized);
            const std::string ad = std::string("qb:v3:") + package::kVaultLabel;
            {
                const GuardedBytes::ReadAccess keyBytes = key.read();
                sodium->api().crypto_aead_xchacha20poly1305_ietf_encrypt(
                    reinterpret_cast<unsigned char*>(oneShot.data()), nullptr,
                    reinterpret_cast<const unsigned char*>(plain.constData()),
                    static_cast<unsigned long long>(size),
                    reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr,
                    reinterpret_cast<const unsigned char*>(nonce.constData()), keyBytes.data());
            }
            EXPECT_EQ(combined, oneShot);

            sealed["ciphertext"] = base64::encode(combined);
            EXPECT_EQ(package::open(*sodium, key, sealed, package::kVaultLabel), plain);
            EXPECT_TRUE(failsWith<SodiumDecryptionException>(
                [&] { package::open(*sodium, key, sealed, package::kMasterLabel); }));
        }
    }
}

// Only the last piece may end inside a keystream block, and nothing follows the tag.
TEST(PackageCipherTest, ASealingStreamRefusesPiecesAfterItsLast) {
    const auto sodium = test::sodium();
    const GuardedBytes key =
        GuardedBytes::random(sodium, crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    unsigned char bytes[130] = {};
    package::SealingStream partial(*sodium, key, package::kVaultLabel);
    partial.encrypt(bytes, 65);
    EXPECT_THROW(partial.encrypt(bytes + 65, 64), std::logic_error);
    package::SealingStream finished(*sodium, key, package::kVaultLabel);
    finished.encrypt(bytes, 64);
    finished.finish();
    EXPECT_THROW(finished.encrypt(bytes + 64, 64), std::logic_error);
    EXPECT_THROW(finished.finish(), std::logic_error);
}

// Bytes that differ from place to place, so that a piece decoded to the wrong place shows.
QByteArray patternBytes(qsizetype size) {
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = char(i * 7 + i / 251);
    }
    return bytes;
}

// A vault package of plain.
Json sealVault(const SodiumLibrary& sodium, const GuardedBytes& key, QByteArray plain) {
    auto* bytes = reinterpret_cast<unsigned char*>(plain.data());
    return package::seal(sodium, key, bytes, std::size_t(plain.size()), bytes,
                         package::kVaultLabel);
}

// The rescue tool decodes the first part of a ciphertext's text while the key is derived, and
// openText the rest. Wherever that first part stops (mid-group, inside the text, past its end),
// the plaintext is the same and every piece is reported done with once, in order; a '=' where
// it stops is refused as the whole decoder refuses it.
TEST(PackageCipherTest, DecodingAheadMayStopAnywhere) {
    const auto sodium = test::sodium();
    const GuardedBytes key =
        GuardedBytes::random(sodium, crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    const QByteArray plain = patternBytes(20'000);
    const Json sealed = sealVault(*sodium, key, plain);
    const std::string text = sealed["ciphertext"];
    for (const std::size_t ahead :
         {std::size_t(0), std::size_t(3), std::size_t(4), std::size_t(4097), text.size() / 2,
          text.size() - 4, text.size(), text.size() + 100}) {
        SCOPED_TRACE(ahead);
        qsizetype reported = 0;
        package::TextDecoder decoder(QByteArrayView(text.data(), qsizetype(text.size())),
                                     [&](QByteArrayView piece) {
                                         EXPECT_EQ(piece.data(), text.data() + reported);
                                         reported += piece.size();
                                     });
        decoder.decodeUpTo(ahead);
        EXPECT_EQ(package::openText(*sodium, key, sealed, decoder, package::kVaultLabel), plain);
        EXPECT_EQ(reported, qsizetype(text.size()));
    }
    std::string padded = text;
    padded[text.size() / 2 / 4 * 4 - 1] = '=';
    package::TextDecoder decoder(QByteArrayView(padded.data(), qsizetype(padded.size())), {});
    decoder.decodeUpTo(text.size() / 2);
    EXPECT_TRUE(failsWith<FormatException>(
        [&] { package::openText(*sodium, key, sealed, decoder, package::kVaultLabel); }));
}

// The rescue tool decodes a mapped file's text from copies of it. Whatever the text (whole,
// with a character that is not Base64 in a later piece, with '=' ending a piece inside it) and
// however the copies go, openText gives what decoding in place gives: the plaintext, or the same
// failure, with every piece reported done with once, in order, when it opens.
TEST(PackageCipherTest, DecodingFromCopiesGivesWhatDecodingInPlaceGives) {
    const auto sodium = test::sodium();
    const GuardedBytes key =
        GuardedBytes::random(sodium, crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    const QByteArray plain = patternBytes(1'700'000);  // two pieces of text and some
    const Json sealed = sealVault(*sodium, key, plain);
    const std::string intact = sealed["ciphertext"];
    std::string notBase64 = intact;
    notBase64[largebuffers::kCopyPiece + 10] = '*';
    std::string padded = intact;
    padded[largebuffers::kCopyPiece - 1] = '=';
    const auto outcome = [&](const std::string& text, const largebuffers::CopyBytes& copy,
                             std::size_t ahead) {
        qsizetype reported = 0;
        package::TextDecoder decoder(
            QByteArrayView(text.data(), qsizetype(text.size())),
            [&](QByteArrayView piece) {
                EXPECT_EQ(piece.data(), text.data() + reported);
                reported += piece.size();
            },
            copy);
        try {
            decoder.decodeUpTo(ahead);
            const bool same =
                package::openText(*sodium, key, sealed, decoder, package::kVaultLabel) == plain;
            EXPECT_EQ(reported, qsizetype(text.size()));
            return std::string(same ? "the plaintext" : "another plaintext");
        } catch (const std::exception& e) {
            return std::string("fails: ") + e.what();
        }
    };
    const std::string* const texts[] = {&intact, &notBase64, &padded};
    for (const std::string* text : texts) {
        for (const std::size_t ahead : {std::size_t(0), text->size() / 2}) {
            const std::string inPlace = outcome(*text, {}, ahead);
            EXPECT_EQ(inPlace == "the plaintext", text == &intact);
            for (const auto& [name, copy] : test::copyBehaviours()) {
                SCOPED_TRACE(std::string(name) + ", ahead " + std::to_string(ahead) + ", " +
                             inPlace);
                EXPECT_EQ(outcome(*text, test::copyingFrom(*text, copy), ahead), inPlace);
            }
        }
    }
}

TEST_F(SodiumVaultCryptoTest, TamperedPackagesFailToDecrypt) {
    const std::pair<const char*, std::function<void(Json&)>> tamperings[] = {
        {"vault byte",
         [](Json& d) {
             QByteArray bytes = base64::decode(d["vault"]["ciphertext"].get<std::string>());
             bytes[5] = static_cast<char>(bytes[5] ^ 1);
             d["vault"]["ciphertext"] = base64::encode(bytes);
         }},
        {"vault tag",
         [](Json& d) {
             QByteArray bytes = base64::decode(d["vault"]["ciphertext"].get<std::string>());
             bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 0x80);
             d["vault"]["ciphertext"] = base64::encode(bytes);
         }},
        {"vault truncated below the tag", [](Json& d) { d["vault"]["ciphertext"] = "AAAA"; }},
        {"vault nonce",
         [](Json& d) { d["vault"]["nonce"] = base64::encode(QByteArray(24, '\0')); }},
    };
    for (const auto& [name, tamper] : tamperings) {
        const EncryptedVaultBundle tampered = withChange(bundle, tamper);
        EXPECT_TRUE(failsWith<SodiumDecryptionException>([&] {
            crypto->unlockWithCurrentVaultKey(tampered);
        })) << name;
    }
}

// What an operation gives: the vault's JSON, or the failure's type and message.
std::string outcome(const std::function<QByteArray()>& operation) {
    try {
        return "vault " + operation().toStdString();
    } catch (const SodiumVaultCryptoException& e) {
        return "crypto " + e.code().toStdString();
    } catch (const SodiumDecryptionException&) {
        return "does not decrypt";
    } catch (const std::exception& e) {
        return std::string("other ") + e.what();
    }
}

// Unlocking, and opening from the caller's ciphertext text, give these outcomes: a damaged vault
// package is reported only after a wrong secret, and both paths agree on every failure. The
// outcome with the right master password is given by its start; a wrong one gives "does not
// decrypt" unless the bundle itself is refused first.
TEST_F(SodiumVaultCryptoTest, OpeningFromCiphertextTextGivesWhatUnlockingGives) {
    struct Change {
        const char* name;
        std::function<void(Json&)> change;
        const char* withRightPassword;
        const char* withWrongPassword = "does not decrypt";
    };
    const Change changes[] = {
        {"as created", [](Json&) {}, "vault {"},
        {"vault byte",
         [](Json& d) {
             QByteArray bytes = base64::decode(d["vault"]["ciphertext"].get<std::string>());
             bytes[5] = static_cast<char>(bytes[5] ^ 1);
             d["vault"]["ciphertext"] = base64::encode(bytes);
         },
         "does not decrypt"},
        {"vault ciphertext not Base64", [](Json& d) { d["vault"]["ciphertext"] = "AB*D"; },
         "other FormatException"},
        {"vault ciphertext not text", [](Json& d) { d["vault"]["ciphertext"] = 12; },
         "other FormatException: package \"ciphertext\" must be text"},
        {"vault ciphertext missing", [](Json& d) { d["vault"].erase("ciphertext"); },
         "other FormatException: package \"ciphertext\" must be text"},
        {"vault below the tag", [](Json& d) { d["vault"]["ciphertext"] = "AAAA"; },
         "does not decrypt"},
        {"vault cipher", [](Json& d) { d["vault"]["cipher"] = "aes"; },
         "crypto UNSUPPORTED_CIPHER"},
        {"vault nonce short", [](Json& d) { d["vault"]["nonce"] = "AAAA"; },
         "other FormatException: package nonce must be 24 bytes of Base64"},
        {"kdf name", [](Json& d) { d["kdf"]["name"] = "scrypt"; }, "crypto UNSUPPORTED_KDF",
         "crypto UNSUPPORTED_KDF"},
        {"no recovery package", [](Json& d) { d["recoveryPackage"] = nullptr; }, "vault {"},
        {"bundle model", [](Json& d) { d["model"] = "other"; }, "crypto UNSUPPORTED_BUNDLE",
         "crypto UNSUPPORTED_BUNDLE"},
        // As long as a vault's ciphertext that the stored text's unlock leaves where it is.
        {"master package ciphertext long",
         [](Json& d) { d["masterPackage"]["ciphertext"] = std::string(6000, 'A'); },
         "other FormatException: wrapped key must be 32 bytes",
         "other FormatException: wrapped key must be 32 bytes"},
        // Replaced below by a package of other JSON.
        {"vault text not a vault", [](Json&) {}, "other FormatException"},
    };
    const auto notAVault = [&] {
        // A package that decrypts, to JSON that is not a vault.
        const GuardedBytes key = test::vaultKeyOf(*crypto);
        QByteArray text = "[1,2]";
        Json package =
            package::seal(*test::sodium(), key, reinterpret_cast<unsigned char*>(text.data()),
                          std::size_t(text.size()), reinterpret_cast<unsigned char*>(text.data()),
                          package::kVaultLabel);
        return package;
    }();
    // Also a vault whose ciphertext is long enough to be left in the stored text; and the
    // biometric package of each vault's key.
    const QString package = crypto->createBiometricVaultKeyPackage();
    Vault longer = vault;
    longer.entries[0].attachments[0].base64Data = QByteArray(6000, 'A');
    const EncryptedVaultBundle longerBundle = crypto->createVault(kPassword, kRecovery, longer);
    const QString longerPackage = crypto->createBiometricVaultKeyPackage();
    const EncryptedVaultBundle* const bases[] = {&bundle, &longerBundle};
    // Each way of unlocking, with the secret that opens each base and one that does not.
    struct Way {
        const char* name;
        Vault (SodiumVaultCrypto::*fromText)(QByteArrayView, const QString&);
        Vault (SodiumVaultCrypto::*fromBundle)(const EncryptedVaultBundle&, const QString&);
        QString opening[2];
        QString other[2];
    };
    const Way ways[] = {
        {"master password",
         &SodiumVaultCrypto::unlockTextWithMasterPassword,
         &SodiumVaultCrypto::unlockWithMasterPassword,
         {kPassword, kPassword},
         {QStringLiteral("wrong"), QStringLiteral("wrong")}},
        {"recovery key",
         &SodiumVaultCrypto::unlockTextWithRecoveryKey,
         &SodiumVaultCrypto::unlockWithRecoveryKey,
         {kRecovery, kRecovery},
         {QStringLiteral("wrong"), QStringLiteral("wrong")}},
        {"biometric package",
         &SodiumVaultCrypto::unlockTextWithBiometricVaultKeyPackage,
         &SodiumVaultCrypto::unlockWithBiometricVaultKeyPackage,
         {package, longerPackage},
         {longerPackage, package}},
    };
    for (const auto& [name, change, withRightPassword, withWrongPassword] : changes) {
        for (std::size_t b = 0; b < std::size(bases); ++b) {
            Json dom = test::bundleDom(*bases[b]);
            change(dom);
            if (std::string(name) == "vault text not a vault") {
                dom["vault"] = notAVault;
            }
            const EncryptedVaultBundle changed = test::bundleFromDom(dom);
            const QByteArray stored = QByteArray::fromStdString(dom.dump());
            for (const Way& way : ways) {
                for (const QString& secret : {way.opening[b], way.other[b]}) {
                    SCOPED_TRACE(std::string(name) + " / base " + std::to_string(b) +
                                 " / stored text / " + way.name +
                                 (secret == way.opening[b] ? " that opens it" : " that does not"));
                    const std::string viaText = outcome([&] {
                        return ((*test::makeCheapCrypto()).*way.fromText)(stored, secret)
                            .toJsonText();
                    });
                    if (std::string(name) == "as created" && secret == way.opening[b]) {
                        EXPECT_TRUE(viaText.starts_with("vault {")) << viaText;
                    }
                    EXPECT_EQ(viaText, outcome([&] {
                                  return ((*test::makeCheapCrypto()).*way.fromBundle)(changed,
                                                                                      secret)
                                      .toJsonText();
                              }));
                }
            }
        }
        Json dom = test::bundleDom(bundle);
        change(dom);
        if (std::string(name) == "vault text not a vault") {
            dom["vault"] = notAVault;
        }
        const EncryptedVaultBundle changed = test::bundleFromDom(dom);
        const auto fromText = [&](auto open, const QString& secret) {
            return [&, open, secret] {
                const Json* text =
                    dom["vault"].contains("ciphertext") ? &dom["vault"]["ciphertext"] : nullptr;
                const QByteArray copy = text != nullptr && text->is_string()
                                            ? QByteArray::fromStdString(text->get<std::string>())
                                            : QByteArray();
                std::optional<QByteArrayView> ciphertext;
                if (text != nullptr && text->is_string()) {
                    ciphertext = QByteArrayView(copy);
                }
                // Every piece of the text is reported done with, in order, once.
                qsizetype reported = 0;
                const auto consumed = [&](QByteArrayView piece) {
                    EXPECT_EQ(piece.data(), copy.constData() + reported);
                    reported += piece.size();
                };
                auto fresh = test::makeCheapCrypto();
                const QByteArray plain =
                    ((*fresh).*open)(changed, secret, ciphertext, consumed, {});
                EXPECT_EQ(reported, copy.size());
                return Vault::fromJsonTextSharing(plain).toJsonText();
            };
        };
        const auto unlock = [&](auto operation, const QString& secret) {
            return [&, operation, secret] {
                auto fresh = test::makeCheapCrypto();
                return ((*fresh).*operation)(changed, secret).toJsonText();
            };
        };
        {
            SCOPED_TRACE(name);
            const std::string right =
                outcome(unlock(&SodiumVaultCrypto::unlockWithMasterPassword, kPassword));
            EXPECT_TRUE(right.starts_with(withRightPassword)) << right;
            EXPECT_EQ(outcome(unlock(&SodiumVaultCrypto::unlockWithMasterPassword,
                                     QStringLiteral("wrong"))),
                      withWrongPassword);
        }
        for (const QString& password : {kPassword, QStringLiteral("wrong")}) {
            SCOPED_TRACE(std::string(name) + " / " + password.toStdString());
            EXPECT_EQ(
                outcome(fromText(&SodiumVaultCrypto::openVaultTextWithMasterPassword, password)),
                outcome(unlock(&SodiumVaultCrypto::unlockWithMasterPassword, password)));
        }
        for (const QString& recovery : {kRecovery, QStringLiteral("wrong")}) {
            SCOPED_TRACE(std::string(name) + " / recovery " + recovery.toStdString());
            EXPECT_EQ(outcome(fromText(&SodiumVaultCrypto::openVaultTextWithRecoveryKey, recovery)),
                      outcome(unlock(&SodiumVaultCrypto::unlockWithRecoveryKey, recovery)));
        }
    }
    // A text of many pieces.
    Vault large = vault;
    large.entries[0].attachments[0].base64Data = QByteArray(9'000'000, 'A');
    const EncryptedVaultBundle largeBundle = crypto->createVault(kPassword, std::nullopt, large);
    const std::string largeText = test::bundleDom(largeBundle)["vault"]["ciphertext"];
    int pieces = 0;
    const QByteArray plain = crypto->openVaultTextWithMasterPassword(
        largeBundle, kPassword, QByteArrayView(largeText.data(), qsizetype(largeText.size())),
        [&](QByteArrayView) { ++pieces; });
    EXPECT_EQ(Vault::fromJsonText(plain), large);
    EXPECT_GT(pieces, 1);
}

// The same JSON with every random value (salt, nonces, ciphertexts) blanked.
Json shapeOf(Json dom) {
    dom["kdf"]["salt"] = "";
    for (const char* package : {"vault", "masterPackage", "recoveryPackage"}) {
        if (dom[package].is_object()) {
            dom[package]["nonce"] = "";
            dom[package]["ciphertext"] = "";
        }
    }
    return dom;
}

// A vault file written as it is made, a chunk at a time, is the file createVault makes: the same
// shape, opening with either secret to the same vault.
TEST_F(SodiumVaultCryptoTest, AVaultWrittenAsItIsMadeIsTheVaultCreateMakes) {
    for (const std::optional<QString>& recovery :
         {std::optional<QString>(kRecovery), std::optional<QString>()}) {
        QByteArray written;
        QByteArray chunk;
        CompactJsonWriter writer(
            chunk, [&](QByteArrayView piece) { written.append(piece); }, 7);
        crypto->writeNewVault(kPassword, recovery, vault.toJsonText(), vault.updatedAt, writer);
        writer.finish();
        const EncryptedVaultBundle created = crypto->createVault(kPassword, recovery, vault);

        const Json dom = json::parse(written);
        EXPECT_EQ(shapeOf(dom).dump(), shapeOf(test::bundleDom(created)).dump());
        const EncryptedVaultBundle read = EncryptedVaultBundle::fromJsonText(written);
        auto fresh = test::makeCheapCrypto();
        EXPECT_EQ(fresh->unlockWithMasterPassword(read, kPassword), vault);
        if (recovery) {
            EXPECT_EQ(fresh->unlockWithRecoveryKey(read, *recovery), vault);
        }
        EXPECT_EQ(written.size(), created.toJsonText().size());
    }
}

TEST_F(SodiumVaultCryptoTest, CurrentVaultKeyOfAnotherVaultDoesNotOpen) {
    auto other = test::makeCheapCrypto();
    other->createVault(kPassword, std::nullopt, vault);
    EXPECT_TRUE(
        failsWith<SodiumDecryptionException>([&] { other->unlockWithCurrentVaultKey(bundle); }));
}

// Whether a bundle is this vault, and the key's id: the same key on another device (a fresh
// crypto that unlocked the bundle) has the same id and opens the vault package; another vault's
// key has another id and opens nothing; without a key neither can be told.
TEST_F(SodiumVaultCryptoTest, TheKeysIdAndTheKeyCheckTellThisVaultFromAnother) {
    auto sameVault = test::makeCheapCrypto();
    sameVault->unlockWithMasterPassword(bundle, kPassword);
    auto otherVault = test::makeCheapCrypto();
    otherVault->createVault(kPassword, std::nullopt, vault);

    const QString id = crypto->currentVaultKeyId();
    EXPECT_EQ(id.size(), 64);
    EXPECT_EQ(sameVault->currentVaultKeyId(), id);
    EXPECT_NE(otherVault->currentVaultKeyId(), id);

    EXPECT_TRUE(sameVault->opensWithCurrentVaultKey(bundle));
    EXPECT_FALSE(otherVault->opensWithCurrentVaultKey(bundle));
    const EncryptedVaultBundle tampered = withChange(bundle, [](Json& dom) {
        std::string& ciphertext = dom["vault"]["ciphertext"].get_ref<std::string&>();
        ciphertext[10] = ciphertext[10] == 'A' ? 'B' : 'A';
    });
    EXPECT_FALSE(crypto->opensWithCurrentVaultKey(tampered));

    auto noKey = test::makeCheapCrypto();
    EXPECT_TRUE(failsWith<SodiumVaultCryptoException>([&] { noKey->currentVaultKeyId(); }));
    EXPECT_TRUE(
        failsWith<SodiumVaultCryptoException>([&] { noKey->opensWithCurrentVaultKey(bundle); }));
}

// A failed unwrap leaves the current vault key in place.
TEST_F(SodiumVaultCryptoTest, WrongPasswordKeepsTheCurrentVaultKey) {
    auto other = test::makeCheapCrypto();
    const EncryptedVaultBundle otherBundle = other->createVault("other", std::nullopt, vault);
    EXPECT_TRUE(failsWith<SodiumDecryptionException>(
        [&] { crypto->unlockWithMasterPassword(otherBundle, kPassword); }));
    EXPECT_EQ(crypto->unlockWithCurrentVaultKey(bundle), vault);
}

TEST_F(SodiumVaultCryptoTest, UpdateKeepsKeysAndKdfAndRenewsTheVaultNonce) {
    const Vault changed =
        vault.copyWith(Timestamp::parse(std::string_view("2025-04-01T10:00:00.000")), std::nullopt,
                       QList<VaultEntry>{});
    const EncryptedVaultBundle first = crypto->updateUnlockedVault(bundle, changed);
    const EncryptedVaultBundle second = crypto->updateUnlockedVault(bundle, changed);
    for (const EncryptedVaultBundle* updated : {&first, &second}) {
        EXPECT_EQ(*updated->kdf, *bundle.kdf);
        EXPECT_EQ(*updated->masterPackage, *bundle.masterPackage);
        EXPECT_EQ(*updated->recoveryPackage, *bundle.recoveryPackage);
        EXPECT_NE((*updated->vault)["nonce"], (*bundle.vault)["nonce"]);
        EXPECT_EQ(updated->updatedAt, changed.updatedAt);
    }
    EXPECT_NE((*first.vault)["nonce"], (*second.vault)["nonce"]);

    // The updated bundle opens everywhere the original did.
    auto other = test::makeCheapCrypto();
    EXPECT_EQ(other->unlockWithMasterPassword(first, kPassword), changed);
    EXPECT_EQ(other->unlockWithRecoveryKey(second, kRecovery), changed);
}

TEST_F(SodiumVaultCryptoTest, OperationsNeedingACurrentVaultKeyFailWithoutOne) {
    auto fresh = test::makeCheapCrypto();
    EXPECT_EQ(failureCode([&] { fresh->unlockWithCurrentVaultKey(bundle); }),
              QStringLiteral("VAULT_KEY_NOT_UNLOCKED"));
    EXPECT_EQ(failureCode([&] { fresh->updateUnlockedVault(bundle, vault); }),
              QStringLiteral("VAULT_KEY_NOT_UNLOCKED"));
    EXPECT_EQ(failureCode([&] { fresh->rotateMasterPassword(kPassword, kRecovery, vault); }),
              QStringLiteral("VAULT_KEY_NOT_UNLOCKED"));
    EXPECT_EQ(failureCode([&] { fresh->createBiometricVaultKeyPackage(); }),
              QStringLiteral("VAULT_KEY_NOT_UNLOCKED"));
    EXPECT_FALSE(fresh->hasCurrentVaultKey());
}

TEST_F(SodiumVaultCryptoTest, RotationReplacesSaltNoncesAndPasswordButNotTheVaultKey) {
    const QString newPassword = QStringLiteral("новый пароль");
    const EncryptedVaultBundle rotated =
        crypto->rotateMasterPassword(newPassword, kRecovery, vault);
    EXPECT_NE((*rotated.kdf)["salt"], (*bundle.kdf)["salt"]);
    for (const auto& [rotatedPackage, originalPackage] :
         {std::pair{rotated.vault, bundle.vault},
          {rotated.masterPackage, bundle.masterPackage},
          {rotated.recoveryPackage, bundle.recoveryPackage}}) {
        EXPECT_NE((*rotatedPackage)["nonce"], (*originalPackage)["nonce"]);
    }
    auto other = test::makeCheapCrypto();
    EXPECT_TRUE(failsWith<SodiumDecryptionException>(
        [&] { other->unlockWithMasterPassword(rotated, kPassword); }));
    EXPECT_EQ(other->unlockWithMasterPassword(rotated, newPassword), vault);
    EXPECT_EQ(other->unlockWithRecoveryKey(rotated, kRecovery), vault);
    // Same vault key: each crypto opens the other's bundle with its current key.
    EXPECT_EQ(other->unlockWithCurrentVaultKey(bundle), vault);
    EXPECT_EQ(crypto->unlockWithCurrentVaultKey(rotated), vault);

    const EncryptedVaultBundle withoutRecovery =
        crypto->rotateMasterPassword(newPassword, std::nullopt, vault);
    EXPECT_EQ(withoutRecovery.recoveryPackage, nullptr);
}

TEST_F(SodiumVaultCryptoTest, CreateReplacesTheCurrentVaultKey) {
    const EncryptedVaultBundle second = crypto->createVault(kPassword, std::nullopt, vault);
    EXPECT_EQ(crypto->unlockWithCurrentVaultKey(second), vault);
    EXPECT_TRUE(
        failsWith<SodiumDecryptionException>([&] { crypto->unlockWithCurrentVaultKey(bundle); }));
}

// Plaintext under the right key and label that is not a readable vault fails as a format
// error, not as a decryption failure.
TEST_F(SodiumVaultCryptoTest, DecryptedTextMustBeAReadableVault) {
    const auto sodium = test::sodium();
    const GuardedBytes vaultKey = test::vaultKeyOf(*crypto);
    const QByteArray plaintexts[] = {
        "[1,2]",
        "not json",
        R"({"createdAt":"2025-03-14T09:26:53.589"})",
        R"({"createdAt":"2025-03-14T09:26:53.589","updatedAt":"2025-03-14T09:26:53.589",)"
        R"("entries":[{"id":"x","title":5,"updatedAt":"2025-03-14T09:26:53.589"}]})",
        "{\"createdAt\":\"2025-03-14T09:26:53.589\",\"updatedAt\":\"\xC3\"}",
        "",
    };
    for (QByteArray plaintext : plaintexts) {
        auto* bytes = reinterpret_cast<unsigned char*>(plaintext.data());
        const Json sealed =
            package::seal(*sodium, vaultKey, bytes, static_cast<std::size_t>(plaintext.size()),
                          bytes, package::kVaultLabel);
        EncryptedVaultBundle changed = bundle;
        changed.vault = EncryptedVaultBundle::makeObject(sealed);
        EXPECT_TRUE(failsWith<FormatException>([&] { crypto->unlockWithCurrentVaultKey(changed); }))
            << plaintext.toStdString();
    }
    // The same path with a real vault's text opens, so the failures above are the content's.
    QByteArray text = vault.toJsonText();
    auto* bytes = reinterpret_cast<unsigned char*>(text.data());
    EncryptedVaultBundle resealed = bundle;
    resealed.vault = EncryptedVaultBundle::makeObject(
        package::seal(*sodium, vaultKey, bytes, static_cast<std::size_t>(text.size()), bytes,
                      package::kVaultLabel));
    EXPECT_EQ(crypto->unlockWithCurrentVaultKey(resealed), vault);
}

// A vault with a large attachment goes through the in-place encryption and the bulk parser.
TEST_F(SodiumVaultCryptoTest, LargeAttachmentRoundTrip) {
    VaultEntry entry = vault.entries.first();
    VaultAttachment attachment = entry.attachments.first();
    attachment.base64Data =
        QByteArray::fromStdString(base64::encode(test::sodium()->randomBytes(6 * 1024 * 1024 + 1)));
    attachment.size = 6 * 1024 * 1024 + 1;
    entry.attachments = {attachment};
    const Vault large = vault.copyWith(vault.updatedAt, std::nullopt, QList<VaultEntry>{entry});
    const EncryptedVaultBundle updated = crypto->updateUnlockedVault(bundle, large);
    const EncryptedVaultBundle reread = EncryptedVaultBundle::fromJsonText(updated.toJsonText());
    auto other = test::makeCheapCrypto();
    EXPECT_EQ(other->unlockWithMasterPassword(reread, kPassword), large);
}

// The save's streamed bundle, its JSON sealed in many pieces (the file's Base64 runs across
// them and ends in none of their boundaries), is the canonical text of a bundle that opens to
// the vault by password and recovery key, with the key packages and kdf kept.
TEST_F(SodiumVaultCryptoTest, AStreamedUpdateIsABundleThatOpensToTheVault) {
    VaultEntry entry = vault.entries.first();
    VaultAttachment attachment = entry.attachments.first();
    attachment.base64Data =
        QByteArray::fromStdString(base64::encode(test::sodium()->randomBytes(3 * 1024 * 1024 + 1)));
    attachment.size = 3 * 1024 * 1024 + 1;
    entry.attachments = {attachment};
    const Vault large = vault.copyWith(vault.updatedAt, std::nullopt, QList<VaultEntry>{entry});
    QByteArray text;
    CompactJsonWriter writer(text);
    crypto->writeUpdatedVault(bundle, large, writer);
    const EncryptedVaultBundle reread = EncryptedVaultBundle::fromJsonText(text);
    EXPECT_EQ(reread.toJsonText(), text);
    EXPECT_EQ(*reread.kdf, *bundle.kdf);
    EXPECT_EQ(*reread.masterPackage, *bundle.masterPackage);
    EXPECT_EQ(*reread.recoveryPackage, *bundle.recoveryPackage);
    auto other = test::makeCheapCrypto();
    EXPECT_EQ(other->unlockTextWithMasterPassword(text, kPassword), large);
    EXPECT_EQ(other->unlockWithRecoveryKey(reread, kRecovery), large);
}

// A key package of any other size is refused before it is opened: a wrapped key of megabytes
// must not cost guarded memory of its size, whatever key the password gives.
TEST_F(SodiumVaultCryptoTest, OversizedKeyPackageIsRefusedBeforeItIsOpened) {
    const auto sodium = test::sodium();
    const GuardedBytes vaultKey = test::vaultKeyOf(*crypto);
    QByteArray plaintext(4 * 1024 * 1024, 'k');
    auto* bytes = reinterpret_cast<unsigned char*>(plaintext.data());
    const Json sealed =
        package::seal(*sodium, vaultKey, bytes, static_cast<std::size_t>(plaintext.size()), bytes,
                      package::kMasterLabel);
    const EncryptedVaultBundle changed =
        withChange(bundle, [&](Json& dom) { dom["masterPackage"] = sealed; });
    EXPECT_TRUE(failsWith<FormatException>([&] {
        auto fresh = test::makeCheapCrypto();
        fresh->unlockWithMasterPassword(changed, kPassword);
    }));
}

}  // namespace
}  // namespace nimbral
