// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/crypto/SodiumVaultCrypto.h"

#include "core/crypto/AttachmentDataCodec.h"
#include "core/crypto/BiometricVaultKeyPackage.h"
#include "core/crypto/ChatCrypto.h"
#include "core/crypto/MasterPackageStamp.h"
#include "core/crypto/PackageCipher.h"
#include "core/crypto/SecretCodec.h"
#include "core/crypto/VaultCryptoExceptions.h"
#include "core/json/Base64Codec.h"
#include "core/json/FormatException.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace nimbral {

namespace {

constexpr std::size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kSaltBytes = crypto_pwhash_SALTBYTES;
// The vault's JSON encrypted at a time on a save: whole keystream blocks and whole groups of
// Base64 (a multiple of 64 and of 3), about a megabyte.
constexpr qsizetype kSealPieceBytes = 192 * 5461;

const Json& requirePackage(const EncryptedVaultBundle::Object& object, const char* key) {
    if (object == nullptr) {
        throw FormatException(std::string("missing \"") + key + "\"");
    }
    return *object;
}

bool isText(const Json& object, const char* key, std::string_view expected) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == expected;
}

// Wipes a buffer's whole capacity when the scope ends: a writer's buffer is emptied after every
// chunk it hands on, and what it held stays behind its end.
class WipedCapacity {
public:
    WipedCapacity(const SodiumLibrary& sodium, QByteArray& bytes)
        : _sodium(sodium), _bytes(bytes) {}
    ~WipedCapacity() {
        if (_bytes.capacity() > 0) {
            _sodium.api().sodium_memzero(_bytes.data(), std::size_t(_bytes.capacity()));
        }
    }
    WipedCapacity(const WipedCapacity&) = delete;
    WipedCapacity& operator=(const WipedCapacity&) = delete;

private:
    const SodiumLibrary& _sodium;
    QByteArray& _bytes;
};

}  // namespace

SodiumVaultCrypto::SodiumVaultCrypto(std::shared_ptr<const SodiumLibrary> sodium,
                                     ProductionCryptoConfig config)
    : _sodium(std::move(sodium)), _config(config) {
    if (_sodium == nullptr) {
        throw std::invalid_argument("SodiumVaultCrypto needs a loaded libsodium");
    }
    const Argon2idParams& params = _config.argon2idParams;
    const unsigned long long memoryBytes = 1024ULL * params.memoryKiB;
    if (params.parallelism != 1 || params.iterations < crypto_pwhash_argon2id_OPSLIMIT_MIN ||
        memoryBytes < crypto_pwhash_argon2id_MEMLIMIT_MIN ||
        memoryBytes > crypto_pwhash_argon2id_MEMLIMIT_MAX) {
        throw std::invalid_argument("Argon2id parameters out of libsodium's range");
    }
}

void SodiumVaultCrypto::validate(const EncryptedVaultBundle& bundle) {
    if (bundle.version != EncryptedVaultBundle::kVersion ||
        bundle.model != QLatin1String(EncryptedVaultBundle::kModel) ||
        bundle.cipher != QLatin1String(EncryptedVaultBundle::kCipher)) {
        throw SodiumVaultCryptoException(cryptocode::kUnsupportedBundle);
    }
}

const GuardedBytes& SodiumVaultCrypto::requireCurrentVaultKey() const {
    if (_currentVaultKey.isEmpty()) {
        throw SodiumVaultCryptoException(cryptocode::kVaultKeyNotUnlocked);
    }
    return _currentVaultKey;
}

GuardedBytes SodiumVaultCrypto::deriveKey(QByteArrayView salt, const QString& password) const {
    QByteArray passwordBytes = password.toUtf8();
    const ScopedWipe wipePassword(*_sodium, passwordBytes);
    const Argon2idParams& params = _config.argon2idParams;
    GuardedBytes key(_sodium, kKeyBytes);
    {
        const GuardedBytes::WriteAccess out = key.write();
        if (_sodium->api().crypto_pwhash(out.data(), out.size(), passwordBytes.constData(),
                                         static_cast<unsigned long long>(passwordBytes.size()),
                                         reinterpret_cast<const unsigned char*>(salt.data()),
                                         params.iterations, std::size_t{1024} * params.memoryKiB,
                                         crypto_pwhash_ALG_ARGON2ID13) != 0) {
            throw SodiumOperationException("Argon2id failed (out of memory)");
        }
    }
    return key;
}

GuardedBytes SodiumVaultCrypto::deriveMasterKey(const EncryptedVaultBundle& bundle,
                                                const QString& password) const {
    if (bundle.kdf == nullptr || !isText(*bundle.kdf, "name", "argon2id")) {
        throw SodiumVaultCryptoException(cryptocode::kUnsupportedKdf);
    }
    const auto saltText = bundle.kdf->find("salt");
    if (saltText == bundle.kdf->end() || !saltText->is_string()) {
        throw FormatException("kdf \"salt\" must be text");
    }
    const QByteArray salt = base64::decode(saltText->get_ref<const std::string&>());
    if (salt.size() != static_cast<qsizetype>(kSaltBytes)) {
        throw FormatException("kdf salt must be 16 bytes");
    }
    // The stored "params" are deliberately not read: the configured ones always apply.
    return deriveKey(salt, password);
}

GuardedBytes SodiumVaultCrypto::recoveryKeyHash(const QString& recoveryKey) const {
    QByteArray keyBytes = recoveryKey.toUtf8();
    const ScopedWipe wipeKey(*_sodium, keyBytes);
    GuardedBytes hash(_sodium, kKeyBytes);
    {
        const GuardedBytes::WriteAccess out = hash.write();
        _sodium->api().crypto_generichash(
            out.data(), out.size(), reinterpret_cast<const unsigned char*>(keyBytes.constData()),
            static_cast<unsigned long long>(keyBytes.size()), nullptr, 0);
    }
    return hash;
}

Json SodiumVaultCrypto::sealVault(const Vault& vault, const GuardedBytes& vaultKey) const {
    QByteArray text = vault.toJsonText();
    // Encrypted in place: the buffer holds ciphertext afterwards, unless sealing fails first.
    try {
        auto* bytes = reinterpret_cast<unsigned char*>(text.data());
        return package::seal(*_sodium, vaultKey, bytes, static_cast<std::size_t>(text.size()),
                             bytes, package::kVaultLabel);
    } catch (...) {
        _sodium->wipe(text);
        throw;
    }
}

Json SodiumVaultCrypto::wrapVaultKey(const GuardedBytes& wrappingKey, const GuardedBytes& vaultKey,
                                     const char* label) const {
    // Read straight out of guarded memory: no plain copy of the vault key is made.
    QByteArray wrapped(static_cast<qsizetype>(vaultKey.size()), Qt::Uninitialized);
    const GuardedBytes::ReadAccess key = vaultKey.read();
    return package::seal(*_sodium, wrappingKey, key.data(), key.size(),
                         reinterpret_cast<unsigned char*>(wrapped.data()), label);
}

void SodiumVaultCrypto::wrapUnderMasterPassword(EncryptedVaultBundle& bundle,
                                                const QString& masterPassword,
                                                const GuardedBytes& vaultKey) const {
    const QByteArray salt = _sodium->randomBytes(kSaltBytes);
    {
        // Argon2id's memory is freed before anything as large as the vault is made.
        const GuardedBytes masterKey = deriveKey(salt, masterPassword);
        bundle.masterPackage = EncryptedVaultBundle::makeObject(
            wrapVaultKey(masterKey, vaultKey, package::kMasterLabel));
    }
    const Argon2idParams& params = _config.argon2idParams;
    Json kdf = Json::object();
    kdf["name"] = "argon2id";
    kdf["salt"] = base64::encode(salt);
    kdf["params"] = Json::object();
    kdf["params"]["memoryKiB"] = params.memoryKiB;
    kdf["params"]["iterations"] = params.iterations;
    kdf["params"]["parallelism"] = params.parallelism;
    bundle.kdf = EncryptedVaultBundle::makeObject(std::move(kdf));
}

EncryptedVaultBundle SodiumVaultCrypto::keyPackages(const QString& masterPassword,
                                                    const std::optional<QString>& recoveryKey,
                                                    const GuardedBytes& vaultKey) const {
    EncryptedVaultBundle bundle;
    wrapUnderMasterPassword(bundle, masterPassword, vaultKey);
    if (recoveryKey.has_value() && !recoveryKey->isEmpty()) {
        bundle.recoveryPackage = EncryptedVaultBundle::makeObject(
            wrapVaultKey(recoveryKeyHash(*recoveryKey), vaultKey, package::kRecoveryLabel));
    }
    return bundle;
}

EncryptedVaultBundle SodiumVaultCrypto::buildBundle(const QString& masterPassword,
                                                    const std::optional<QString>& recoveryKey,
                                                    const Vault& vault,
                                                    const GuardedBytes& vaultKey) const {
    EncryptedVaultBundle bundle = keyPackages(masterPassword, recoveryKey, vaultKey);
    bundle.vault = EncryptedVaultBundle::makeObject(sealVault(vault, vaultKey));
    bundle.updatedAt = vault.updatedAt;
    return bundle;
}

void SodiumVaultCrypto::writeNewVault(const QString& masterPassword,
                                      const std::optional<QString>& recoveryKey,
                                      QByteArray vaultText, const Timestamp& updatedAt,
                                      CompactJsonWriter& writer) {
    const GuardedBytes vaultKey = GuardedBytes::random(_sodium, kKeyBytes);
    _currentVaultKey = vaultKey.clone();
    EncryptedVaultBundle bundle = keyPackages(masterPassword, recoveryKey, vaultKey);
    // Room for the tag first, so that appending it never moves the text.
    vaultText.reserve(vaultText.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    try {
        bundle.vault = EncryptedVaultBundle::makeObject(
            package::sealInPlace(*_sodium, vaultKey, vaultText, package::kVaultLabel));
    } catch (...) {
        _sodium->wipe(vaultText);
        throw;
    }
    bundle.updatedAt = updatedAt;
    bundle.writeJson(writer, vaultText);
}

QByteArray SodiumVaultCrypto::openVaultText(const EncryptedVaultBundle& bundle,
                                            const GuardedBytes& vaultKey) const {
    return package::open(*_sodium, vaultKey, requirePackage(bundle.vault, "vault"),
                         package::kVaultLabel);
}

Vault SodiumVaultCrypto::readVault(QByteArray text) const {
    const ScopedWipe wipeText(*_sodium, text);
    // Read one record at a time, what was copied to read it wiped as soon as the record is made:
    // the decrypted vault exists as text and records, with no document of the whole vault beside
    // them. A large file's text stays in the decrypted buffer, the rest of which is wiped.
    // Malformed UTF-8 fails here, as does anything but JSON.
    return Vault::fromJsonTextTaking(
        text, [this](Json& document) { secret::wipeStrings(*_sodium, document); },
        [this](char* bytes, std::size_t size) { _sodium->api().sodium_memzero(bytes, size); });
}

Vault SodiumVaultCrypto::decryptVault(const EncryptedVaultBundle& bundle,
                                      const GuardedBytes& vaultKey) const {
    return readVault(openVaultText(bundle, vaultKey));
}

Vault SodiumVaultCrypto::adoptVaultKey(const EncryptedVaultBundle& bundle, GuardedBytes vaultKey) {
    // The unwrapped key is authentic for this bundle, so it becomes current before the vault
    // itself is decrypted; a vault that then fails to decrypt or read leaves it in place.
    _currentVaultKey = std::move(vaultKey);
    return decryptVault(bundle, _currentVaultKey);
}

EncryptedVaultBundle SodiumVaultCrypto::createVault(const QString& masterPassword,
                                                    const std::optional<QString>& recoveryKey,
                                                    const Vault& vault) {
    const GuardedBytes vaultKey = GuardedBytes::random(_sodium, kKeyBytes);
    _currentVaultKey = vaultKey.clone();
    return buildBundle(masterPassword, recoveryKey, vault, vaultKey);
}

GuardedBytes SodiumVaultCrypto::unwrapWithMasterPassword(const EncryptedVaultBundle& bundle,
                                                         const QString& masterPassword) const {
    // The master key is freed as soon as it has unwrapped the vault key.
    const GuardedBytes masterKey = deriveMasterKey(bundle, masterPassword);
    return package::openKey(_sodium, masterKey,
                            requirePackage(bundle.masterPackage, "masterPackage"),
                            package::kMasterLabel, kKeyBytes);
}

GuardedBytes SodiumVaultCrypto::unwrapWithRecoveryKey(const EncryptedVaultBundle& bundle,
                                                      const QString& recoveryKey) const {
    if (bundle.recoveryPackage == nullptr) {
        throw SodiumVaultCryptoException(cryptocode::kRecoveryNotEnabled);
    }
    const GuardedBytes hash = recoveryKeyHash(recoveryKey);
    return package::openKey(_sodium, hash, *bundle.recoveryPackage, package::kRecoveryLabel,
                            kKeyBytes);
}

Vault SodiumVaultCrypto::unlockWithMasterPassword(const EncryptedVaultBundle& bundle,
                                                  const QString& masterPassword) {
    validate(bundle);
    return adoptVaultKey(bundle, unwrapWithMasterPassword(bundle, masterPassword));
}

Vault SodiumVaultCrypto::unlockWithRecoveryKey(const EncryptedVaultBundle& bundle,
                                               const QString& recoveryKey) {
    validate(bundle);
    return adoptVaultKey(bundle, unwrapWithRecoveryKey(bundle, recoveryKey));
}

template <typename Unwrap>
QByteArray SodiumVaultCrypto::openVaultTextWhileUnwrapping(
    const EncryptedVaultBundle& bundle, std::optional<QByteArrayView> ciphertextText,
    const package::ConsumedText& consumed, const largebuffers::CopyBytes& copy, Unwrap unwrap) {
    validate(bundle);
    // Decoding needs no key, so the first part of it runs on the other core while Argon2id
    // runs on this one. Only the first part: Argon2id's memory (128 MiB) and the decoded part
    // are held at once. This much text (84 MiB decoded) is about what the other core decodes
    // in one Argon2id, where fresh memory is slow to come by, and keeps the rescue tool's peak
    // for the vault with a 100 MiB file at about 227 MiB. Whatever fails there is met again, in
    // its order, by openText.
    constexpr std::size_t kAheadTextBytes = std::size_t(112) << 20;
    package::TextDecoder decoder(ciphertextText, consumed, copy);
    std::thread ahead([&decoder] {
        try {
            decoder.decodeUpTo(kAheadTextBytes);
        } catch (...) {
        }
    });
    GuardedBytes vaultKey;
    try {
        vaultKey = unwrap();
    } catch (...) {
        ahead.join();
        throw;
    }
    ahead.join();
    // As adoptVaultKey: the unwrapped key is authentic for this bundle.
    _currentVaultKey = std::move(vaultKey);
    return package::openText(*_sodium, _currentVaultKey, requirePackage(bundle.vault, "vault"),
                             decoder, package::kVaultLabel);
}

QByteArray SodiumVaultCrypto::openVaultTextWithMasterPassword(
    const EncryptedVaultBundle& bundle, const QString& masterPassword,
    std::optional<QByteArrayView> ciphertextText, const package::ConsumedText& consumed,
    const largebuffers::CopyBytes& copy) {
    return openVaultTextWhileUnwrapping(bundle, ciphertextText, consumed, copy, [&] {
        return unwrapWithMasterPassword(bundle, masterPassword);
    });
}

template <typename Open>
Vault SodiumVaultCrypto::unlockStoredText(QByteArrayView bundleText, Open open) {
    std::optional<QByteArrayView> ciphertext;
    const EncryptedVaultBundle bundle =
        EncryptedVaultBundle::fromJsonTextLeavingCiphertext(bundleText, ciphertext);
    return readVault(open(bundle, ciphertext));
}

Vault SodiumVaultCrypto::unlockTextWithMasterPassword(QByteArrayView bundleText,
                                                      const QString& masterPassword) {
    return unlockStoredText(bundleText, [&](const EncryptedVaultBundle& bundle,
                                            std::optional<QByteArrayView> ciphertext) {
        return openVaultTextWithMasterPassword(bundle, masterPassword, ciphertext);
    });
}

Vault SodiumVaultCrypto::unlockTextWithRecoveryKey(QByteArrayView bundleText,
                                                   const QString& recoveryKey) {
    return unlockStoredText(bundleText, [&](const EncryptedVaultBundle& bundle,
                                            std::optional<QByteArrayView> ciphertext) {
        return openVaultTextWithRecoveryKey(bundle, recoveryKey, ciphertext);
    });
}

QByteArray SodiumVaultCrypto::openVaultTextWithRecoveryKey(
    const EncryptedVaultBundle& bundle, const QString& recoveryKey,
    std::optional<QByteArrayView> ciphertextText, const package::ConsumedText& consumed,
    const largebuffers::CopyBytes& copy) {
    return openVaultTextWhileUnwrapping(bundle, ciphertextText, consumed, copy,
                                        [&] { return unwrapWithRecoveryKey(bundle, recoveryKey); });
}

Vault SodiumVaultCrypto::unlockWithCurrentVaultKey(const EncryptedVaultBundle& bundle) {
    validate(bundle);
    return decryptVault(bundle, requireCurrentVaultKey());
}

bool SodiumVaultCrypto::opensWithCurrentVaultKey(const EncryptedVaultBundle& bundle) {
    validate(bundle);
    const GuardedBytes& vaultKey = requireCurrentVaultKey();
    try {
        QByteArray text = openVaultText(bundle, vaultKey);
        const ScopedWipe wipeText(*_sodium, text);
        return true;
    } catch (const SodiumDecryptionException&) {
        return false;
    }
}

QString SodiumVaultCrypto::currentVaultKeyId() {
    return keyIdOf(requireCurrentVaultKey());
}

QString SodiumVaultCrypto::keyIdOf(const GuardedBytes& vaultKey) const {
    static constexpr char kContext[] = "nimbral vault key id";
    unsigned char id[32];
    {
        const GuardedBytes::ReadAccess key = vaultKey.read();
        _sodium->api().crypto_generichash(id, sizeof id,
                                          reinterpret_cast<const unsigned char*>(kContext),
                                          sizeof kContext - 1, key.data(), key.size());
    }
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(id), qsizetype(sizeof id)).toHex());
}

GuardedBytes SodiumVaultCrypto::masterPackageKey() const {
    // A key of its own, as keyIdOf's: BLAKE2b keyed with the vault key over another fixed text.
    static constexpr char kContext[] = "nimbral master package stamp";
    GuardedBytes key(_sodium, crypto_auth_KEYBYTES);
    {
        const GuardedBytes::WriteAccess out = key.write();
        const GuardedBytes::ReadAccess vaultKey = requireCurrentVaultKey().read();
        _sodium->api().crypto_generichash(out.data(), out.size(),
                                          reinterpret_cast<const unsigned char*>(kContext),
                                          sizeof kContext - 1, vaultKey.data(), vaultKey.size());
    }
    return key;
}

Json SodiumVaultCrypto::authenticatedMasterPackage(const Json& kdf, Json masterPackage) {
    const QByteArray text = masterpackage::authenticatedText(kdf, masterPackage);
    const GuardedBytes key = masterPackageKey();
    QByteArray tag(crypto_auth_BYTES, Qt::Uninitialized);
    {
        const GuardedBytes::ReadAccess k = key.read();
        _sodium->api().crypto_auth(reinterpret_cast<unsigned char*>(tag.data()),
                                   reinterpret_cast<const unsigned char*>(text.constData()),
                                   static_cast<unsigned long long>(text.size()), k.data());
    }
    masterPackage[masterpackage::kAuthenticator] = base64::encode(tag);
    return masterPackage;
}

bool SodiumVaultCrypto::isAuthenticMasterPackage(const Json& kdf, const Json& masterPackage) {
    const GuardedBytes key = masterPackageKey();
    if (!masterPackage.is_object()) {
        return false;
    }
    const auto given = masterPackage.find(masterpackage::kAuthenticator);
    if (given == masterPackage.end() || !given->is_string()) {
        return false;
    }
    try {
        const QByteArray tag = base64::decode(given->get_ref<const std::string&>());
        if (tag.size() != qsizetype(crypto_auth_BYTES)) {
            return false;
        }
        const QByteArray text = masterpackage::authenticatedText(kdf, masterPackage);
        const GuardedBytes::ReadAccess k = key.read();
        return _sodium->api().crypto_auth_verify(
                   reinterpret_cast<const unsigned char*>(tag.constData()),
                   reinterpret_cast<const unsigned char*>(text.constData()),
                   static_cast<unsigned long long>(text.size()), k.data()) == 0;
    } catch (const FormatException&) {
        return false;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

EncryptedVaultBundle SodiumVaultCrypto::updateUnlockedVault(const EncryptedVaultBundle& bundle,
                                                            const Vault& vault) {
    validate(bundle);
    const GuardedBytes& vaultKey = requireCurrentVaultKey();
    EncryptedVaultBundle updated = bundle;  // shares kdf and the key packages unchanged
    updated.vault = EncryptedVaultBundle::makeObject(sealVault(vault, vaultKey));
    updated.updatedAt = vault.updatedAt;
    return updated;
}

void SodiumVaultCrypto::writeUpdatedVault(const EncryptedVaultBundle& bundle, const Vault& vault,
                                          CompactJsonWriter& writer) {
    validate(bundle);
    const GuardedBytes& vaultKey = requireCurrentVaultKey();
    package::SealingStream stream(*_sodium, vaultKey, package::kVaultLabel);
    EncryptedVaultBundle updated = bundle;  // shares kdf and the key packages unchanged
    updated.vault = EncryptedVaultBundle::makeObject(stream.package());
    updated.updatedAt = vault.updatedAt;
    updated.writeJson(writer, [&](CompactJsonWriter& out) {
        out.beginBase64();
        // The JSON is written into text, moved into piece as it comes and encrypted there a
        // whole piece at a time; both stay in the processor's cache and are wiped at the end.
        QByteArray text;
        text.reserve(2 * kSealPieceBytes);
        QByteArray piece = largebuffers::uninitialized(kSealPieceBytes);
        const WipedCapacity wipeText(*_sodium, text);
        const WipedCapacity wipePiece(*_sodium, piece);
        qsizetype filled = 0;
        const auto sealPiece = [&] {
            auto* bytes = reinterpret_cast<unsigned char*>(piece.data());
            stream.encrypt(bytes, std::size_t(filled));
            out.base64Part(QByteArrayView(piece.constData(), filled));
            filled = 0;
        };
        CompactJsonWriter json(
            text,
            [&](QByteArrayView written) {
                while (!written.isEmpty()) {
                    const qsizetype taken = qMin(piece.size() - filled, written.size());
                    std::memcpy(piece.data() + filled, written.data(), std::size_t(taken));
                    filled += taken;
                    written = written.sliced(taken);
                    if (filled == piece.size()) {
                        sealPiece();
                    }
                }
            },
            kSealPieceBytes);
        vault.writeJson(json);
        json.finish();
        sealPiece();
        const auto tag = stream.finish();
        out.base64Part(
            QByteArrayView(reinterpret_cast<const char*>(tag.data()), qsizetype(tag.size())));
        out.endBase64();
    });
}

EncryptedVaultBundle SodiumVaultCrypto::rotateMasterPassword(
    const QString& newMasterPassword, const std::optional<QString>& recoveryKey,
    const Vault& vault) {
    return buildBundle(newMasterPassword, recoveryKey, vault, requireCurrentVaultKey());
}

EncryptedVaultBundle SodiumVaultCrypto::changeMasterPassword(const EncryptedVaultBundle& stored,
                                                             const QString& currentMasterPassword,
                                                             const QString& newMasterPassword) {
    validate(stored);
    const GuardedBytes& vaultKey = requireCurrentVaultKey();
    // A package of another key would leave the vault saved under a key no password opens. The
    // keys are compared by their ids, which reveal nothing of either.
    if (keyIdOf(unwrapWithMasterPassword(stored, currentMasterPassword)) != keyIdOf(vaultKey)) {
        throw SodiumVaultCryptoException(cryptocode::kVaultKeyMismatch);
    }
    EncryptedVaultBundle changed = stored;  // shares the vault and recovery packages
    wrapUnderMasterPassword(changed, newMasterPassword, vaultKey);
    return changed;
}

QString SodiumVaultCrypto::createBiometricVaultKeyPackage() {
    return biometricpackage::write(*_sodium, requireCurrentVaultKey());
}

Vault SodiumVaultCrypto::unlockWithBiometricVaultKeyPackage(const EncryptedVaultBundle& bundle,
                                                            const QString& packageText) {
    validate(bundle);
    GuardedBytes vaultKey = biometricpackage::readVaultKey(_sodium, packageText);
    // Nothing vouches for the package's key until the vault package opens with it, so it
    // becomes current only then: a stale package must not leave a key that later saves would
    // encrypt the vault under while no password or recovery key wraps it.
    QByteArray text = openVaultText(bundle, vaultKey);
    _currentVaultKey = std::move(vaultKey);
    return readVault(std::move(text));
}

Vault SodiumVaultCrypto::unlockTextWithBiometricVaultKeyPackage(QByteArrayView bundleText,
                                                                const QString& packageText) {
    return unlockStoredText(bundleText, [&](const EncryptedVaultBundle& bundle,
                                            std::optional<QByteArrayView> ciphertext) {
        validate(bundle);
        GuardedBytes vaultKey = biometricpackage::readVaultKey(_sodium, packageText);
        // No key is derived here, so there is nothing to decode alongside: the text is decoded
        // as it is decrypted. The key becomes current only once the vault opens, as above.
        package::TextDecoder decoder(ciphertext, {});
        QByteArray text =
            package::openText(*_sodium, vaultKey, requirePackage(bundle.vault, "vault"), decoder,
                              package::kVaultLabel);
        _currentVaultKey = std::move(vaultKey);
        return text;
    });
}

ChatIdentity SodiumVaultCrypto::createChatIdentity() {
    return chatcrypto::createIdentity(_sodium);
}

QString SodiumVaultCrypto::encryptChatPayload(const QString& plaintext,
                                              const QString& recipientPublicKey) {
    return chatcrypto::encryptPayload(*_sodium, plaintext, recipientPublicKey);
}

QString SodiumVaultCrypto::decryptChatPayload(const QString& sealedPayload,
                                              const QString& privateKey) {
    return chatcrypto::decryptPayload(_sodium, sealedPayload, privateKey);
}

QByteArray SodiumVaultCrypto::encodeAttachmentData(QByteArray bytes) {
    return attachmentdata::encode(*_sodium, std::move(bytes));
}

QByteArray SodiumVaultCrypto::decodeAttachmentData(const QByteArray& base64Data) {
    return attachmentdata::decode(*_sodium, base64Data);
}

}  // namespace nimbral
