// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/crypto/BiometricVaultKeyPackage.h"

#include "core/crypto/SecretCodec.h"
#include "core/crypto/VaultCryptoExceptions.h"
#include "core/json/BulkJsonParser.h"
#include "core/json/FormatException.h"
#include "core/json/JsonFields.h"

#include <string>

namespace nimbral::biometricpackage {

namespace {

constexpr std::size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;

constexpr const char* kPackageAlg = "platform-secure-storage-vault-key";
constexpr const char* kPackagePurpose = "qb:v3:biometricVaultKeyPackage";

const std::string& requiredText(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        throw FormatException(std::string("\"") + key + "\" must be text");
    }
    return it->get_ref<const std::string&>();
}

QByteArrayView view(const std::string& text) {
    return QByteArrayView(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QString write(const SodiumLibrary& sodium, const GuardedBytes& vaultKey) {
    QByteArray inner =
        R"({"version":1,"purpose":")" + QByteArray(kPackagePurpose) + R"(","vaultKey":")";
    const ScopedWipe wipeInner(sodium, inner);
    {
        const GuardedBytes::ReadAccess key = vaultKey.read();
        QByteArray keyText = secret::toBase64(sodium, key.view());
        const ScopedWipe wipeKeyText(sodium, keyText);
        inner.reserve(inner.size() + keyText.size() + 2);  // no reallocation after the key
        inner += keyText;
    }
    inner += "\"}";
    QByteArray payload = secret::toBase64(sodium, inner);
    const ScopedWipe wipePayload(sodium, payload);
    QByteArray outer = R"({"version":1,"alg":")" + QByteArray(kPackageAlg) + R"(","payload":")";
    outer.reserve(outer.size() + payload.size() + 2);
    outer += payload;
    outer += "\"}";
    const ScopedWipe wipeOuter(sodium, outer);
    return QString::fromLatin1(outer);
}

GuardedBytes readVaultKey(const std::shared_ptr<const SodiumLibrary>& sodium,
                          const QString& packageText) {
    QByteArray text = packageText.toUtf8();
    const ScopedWipe wipeText(*sodium, text);
    Json outer = BulkJsonParser::parse(text);
    const secret::ScopedJsonWipe wipeOuter(*sodium, outer);
    json::requireObject(outer, "biometric vault key package");
    const auto version = outer.find("version");
    const auto alg = outer.find("alg");
    // The number 1; the text "1" is another version.
    if (version == outer.end() || !version->is_number() || *version != 1 || alg == outer.end() ||
        !alg->is_string() || *alg != kPackageAlg) {
        throw SodiumVaultCryptoException(cryptocode::kUnsupportedBiometricPackage);
    }
    QByteArray innerText = secret::fromBase64(*sodium, view(requiredText(outer, "payload")));
    const ScopedWipe wipeInnerText(*sodium, innerText);
    Json inner = BulkJsonParser::parse(innerText);
    const secret::ScopedJsonWipe wipeInner(*sodium, inner);
    json::requireObject(inner, "biometric vault key payload");
    const auto purpose = inner.find("purpose");
    // The inner "version" is not examined.
    if (purpose == inner.end() || !purpose->is_string() || *purpose != kPackagePurpose) {
        throw SodiumVaultCryptoException(cryptocode::kBiometricPackagePurposeMismatch);
    }
    return secret::fromBase64Guarded(sodium, view(requiredText(inner, "vaultKey")), kKeyBytes,
                                     "vault key");
}

}  // namespace nimbral::biometricpackage
