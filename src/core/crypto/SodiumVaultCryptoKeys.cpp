// The biometric vault key package and chat cryptography of SodiumVaultCrypto.
#include "core/crypto/Base64Codec.h"
#include "core/crypto/BulkJsonParser.h"
#include "core/crypto/SecretCodec.h"
#include "core/crypto/SodiumVaultCrypto.h"
#include "core/crypto/VaultCryptoExceptions.h"
#include "core/models/FormatException.h"
#include "core/models/JsonFields.h"

#include <string>

namespace nimbral {

namespace {

// Length demanded of the vault key decoded from a biometric package, 32 bytes for
// XChaCha20-Poly1305.
constexpr std::size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kBoxKeyBytes = crypto_box_SECRETKEYBYTES;
// What a sealed box adds to its message: a 32-byte ephemeral public key and a 16-byte
// authentication tag, 48 bytes in all.
constexpr std::size_t kSealBytes = crypto_box_SEALBYTES;

// Both strings are written into new packages and compared exactly on unlock, so changing either
// makes packages already stored unusable.
constexpr const char* kPackageAlg = "platform-secure-storage-vault-key";
constexpr const char* kPackagePurpose = "qb:v3:biometricVaultKeyPackage";

// Gives a reference into object rather than a copy, so no second copy of a secret arises here;
// object must outlive its use. A missing key and a value of another type give the same error.
const std::string& requiredText(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        throw FormatException(std::string("\"") + key + "\" must be text");
    }
    return it->get_ref<const std::string&>();
}

// Borrows the string's bytes; the string must outlive the view.
QByteArrayView view(const std::string& text) {
    return QByteArrayView(text.data(), static_cast<qsizetype>(text.size()));
}

// A public key is not secret: the fast codec decodes it.
QByteArray decodePublicKey(const QString& text) {
    const QByteArray key = base64::decode(text.toStdString());
    // crypto_box_seal takes the key as a bare pointer and reads 32 bytes from it, so the length
    // has to be settled here.
    if (key.size() != static_cast<qsizetype>(crypto_box_PUBLICKEYBYTES)) {
        throw FormatException("public key must be 32 bytes");
    }
    return key;
}

}  // namespace

// Nests two JSON texts: the inner one holds the purpose and the vault key, and its Base64 becomes
// the outer one's payload. That is encoding, not encryption, so the caller must guard the returned
// text like the key itself.
QString SodiumVaultCrypto::createBiometricVaultKeyPackage() {
    const GuardedBytes& vaultKey = requireCurrentVaultKey();
    QByteArray inner =
        R"({"version":1,"purpose":")" + QByteArray(kPackagePurpose) + R"(","vaultKey":")";
    const ScopedWipe wipeInner(*_sodium, inner);
    {
        const GuardedBytes::ReadAccess key = vaultKey.read();
        QByteArray keyText = secret::toBase64(*_sodium, key.view());
        const ScopedWipe wipeKeyText(*_sodium, keyText);
        inner.reserve(inner.size() + keyText.size() + 2);  // no reallocation after the key
        inner += keyText;
    }
    inner += "\"}";
    QByteArray payload = secret::toBase64(*_sodium, inner);
    const ScopedWipe wipePayload(*_sodium, payload);
    QByteArray outer = R"({"version":1,"alg":")" + QByteArray(kPackageAlg) + R"(","payload":")";
    // Room for the payload and the two closing characters, a quote and a brace. Without it an
    // append could move the buffer and leave the payload in freed memory that wipeOuter does not
    // reach.
    outer.reserve(outer.size() + payload.size() + 2);
    outer += payload;
    outer += "\"}";
    const ScopedWipe wipeOuter(*_sodium, outer);
    return QString::fromLatin1(outer);
}

// Checks run from the outside in: the bundle, the outer version and alg, the inner purpose, then
// the key. The inner block ends before the vault is opened, so the package's decoded texts are
// wiped by then and only the guarded key goes on.
Vault SodiumVaultCrypto::unlockWithBiometricVaultKeyPackage(const EncryptedVaultBundle& bundle,
                                                            const QString& packageText) {
    validate(bundle);
    GuardedBytes vaultKey;
    {
        QByteArray text = packageText.toUtf8();
        const ScopedWipe wipeText(*_sodium, text);
        Json outer = BulkJsonParser::parse(text);
        const secret::ScopedJsonWipe wipeOuter(*_sodium, outer);
        json::requireObject(outer, "biometric vault key package");
        const auto version = outer.find("version");
        const auto alg = outer.find("alg");
        // The number 1; the text "1" is another version.
        if (version == outer.end() || !version->is_number() || *version != 1 ||
            alg == outer.end() || !alg->is_string() || *alg != kPackageAlg) {
            // One error covers a field that is absent, of the wrong type or of another value; a
            // missing payload is a FormatException instead, from requiredText.
            throw SodiumVaultCryptoException(cryptocode::kUnsupportedBiometricPackage);
        }
        QByteArray innerText = secret::fromBase64(*_sodium, view(requiredText(outer, "payload")));
        const ScopedWipe wipeInnerText(*_sodium, innerText);
        Json inner = BulkJsonParser::parse(innerText);
        const secret::ScopedJsonWipe wipeInner(*_sodium, inner);
        json::requireObject(inner, "biometric vault key payload");
        const auto purpose = inner.find("purpose");
        // The inner "version" is not examined.
        if (purpose == inner.end() || !purpose->is_string() || *purpose != kPackagePurpose) {
            throw SodiumVaultCryptoException(cryptocode::kBiometricPackagePurposeMismatch);
        }
        vaultKey = secret::fromBase64Guarded(_sodium, view(requiredText(inner, "vaultKey")),
                                             kKeyBytes, "vault key");
    }
    // Nothing vouches for the package's key until the vault package opens with it, so it
    // becomes current only then: a stale package must not leave a key that later saves would
    // encrypt the vault under while no password or recovery key wraps it.
    QByteArray text = openVaultText(bundle, vaultKey);
    // Reached only if openVaultText did not throw, so a failed unlock keeps the previous key. The
    // key is adopted before the JSON is read: should readVault throw, the new key is already
    // current.
    _currentVaultKey = std::move(vaultKey);
    return readVault(std::move(text));
}

ChatIdentity SodiumVaultCrypto::createChatIdentity() {
    QByteArray publicKey(static_cast<qsizetype>(crypto_box_PUBLICKEYBYTES), Qt::Uninitialized);
    // The secret half is generated straight into guarded memory. Write access ends with the block
    // below, before read access is taken for encoding.
    GuardedBytes secretKey(_sodium, kBoxKeyBytes);
    {
        const GuardedBytes::WriteAccess out = secretKey.write();
        _sodium->api().crypto_box_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                                          out.data());
    }
    ChatIdentity identity;
    identity.publicKey = QString::fromStdString(base64::encode(publicKey));
    const GuardedBytes::ReadAccess key = secretKey.read();
    QByteArray privateText = secret::toBase64(*_sodium, key.view());
    // Wipes the Base64 buffer on return; the QString copy in the identity passes to the caller.
    const ScopedWipe wipePrivateText(*_sodium, privateText);
    identity.privateKey = QString::fromLatin1(privateText);
    return identity;
}

QString SodiumVaultCrypto::encryptChatPayload(const QString& plaintext,
                                              const QString& recipientPublicKey) {
    // Decoded first, so that a malformed key is refused before a UTF-8 copy of the plaintext is
    // made.
    const QByteArray publicKey = decodePublicKey(recipientPublicKey);
    QByteArray message = plaintext.toUtf8();
    const ScopedWipe wipeMessage(*_sodium, message);
    // A 5-byte message gives 53 bytes, an empty one 48. The size counts UTF-8 bytes, not QString
    // characters.
    QByteArray sealed(message.size() + static_cast<qsizetype>(kSealBytes), Qt::Uninitialized);
    if (_sodium->api().crypto_box_seal(
            reinterpret_cast<unsigned char*>(sealed.data()),
            reinterpret_cast<const unsigned char*>(message.constData()),
            static_cast<unsigned long long>(message.size()),
            reinterpret_cast<const unsigned char*>(publicKey.constData())) != 0) {
        throw SodiumOperationException("crypto_box_seal failed");
    }
    return QString::fromStdString(base64::encode(sealed));
}

// Takes the private key alone: opening a sealed box also needs the recipient's public key, which
// is computed from the private one.
QString SodiumVaultCrypto::decryptChatPayload(const QString& sealedPayload,
                                              const QString& privateKey) {
    GuardedBytes secretKey;
    {
        QByteArray keyText = privateKey.toUtf8();
        const ScopedWipe wipeKeyText(*_sodium, keyText);
        secretKey = secret::fromBase64Guarded(_sodium, keyText, kBoxKeyBytes, "private key");
    }
    const QByteArray sealed = base64::decode(sealedPayload.toStdString());
    // Keeps the subtraction below from going negative: 47 bytes are refused, 48 give an empty
    // message and 60 a message of 12.
    if (sealed.size() < static_cast<qsizetype>(kSealBytes)) {
        throw SodiumDecryptionException("sealed payload is shorter than its overhead");
    }
    unsigned char publicKey[crypto_box_PUBLICKEYBYTES];
    QByteArray message(sealed.size() - static_cast<qsizetype>(kSealBytes), Qt::Uninitialized);
    const ScopedWipe wipeMessage(*_sodium, message);
    {
        const GuardedBytes::ReadAccess key = secretKey.read();
        if (_sodium->api().crypto_scalarmult_base(publicKey, key.data()) != 0) {
            throw FormatException("private key is not a valid X25519 key");
        }
        if (_sodium->api().crypto_box_seal_open(
                reinterpret_cast<unsigned char*>(message.data()),
                reinterpret_cast<const unsigned char*>(sealed.constData()),
                static_cast<unsigned long long>(sealed.size()), publicKey, key.data()) != 0) {
            // A wrong key and an altered payload both end here, as the tag matches neither;
            // nothing of message is decoded then.
            throw SodiumDecryptionException("sealed payload does not open with this key");
        }
    }
    // The result is built before wipeMessage runs, so the plaintext bytes are cleared only after
    // they are decoded.
    return secret::decodeUtf8Strict(message);
}

// Takes the buffer by value so that a caller can move it in: it is then the sole owner and the raw
// bytes are wiped after encoding. If the caller keeps a copy, the data is shared and stays as it
// was.
QByteArray SodiumVaultCrypto::encodeAttachmentData(QByteArray bytes) {
    QByteArray text = secret::toBase64(*_sodium, bytes);
    // Only an unshared buffer is wiped: wiping a shared one would first copy it.
    if (bytes.isDetached()) {
        _sodium->wipe(bytes);
    }
    return text;
}

QByteArray SodiumVaultCrypto::decodeAttachmentData(const QByteArray& base64Data) {
    return secret::fromBase64(*_sodium, base64Data);
}

}  // namespace nimbral
