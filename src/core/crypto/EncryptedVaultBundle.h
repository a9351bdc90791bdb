// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/json/CompactJsonWriter.h"
#include "core/json/Json.h"
#include "core/json/LargeBuffers.h"
#include "core/models/Timestamp.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace nimbral {

// The encrypted vault as stored on the device, in backups and on the sync service.
//
// The key-derivation object and the three packages are carried as the JSON objects they were
// read or built as, keys this format does not use included, and are shared between copies: a
// vault package of a large vault holds a string of hundreds of megabytes, and copying a bundle
// must not copy it. A bundle is a value; nothing changes the objects behind the pointers.
struct EncryptedVaultBundle {
    using Object = std::shared_ptr<const Json>;

    static constexpr qint64 kVersion = 3;
    static constexpr const char* kModel = "libsodium-vault-key-wrapping";
    static constexpr const char* kCipher = "xchacha20-poly1305";

    qint64 version = kVersion;
    QString model = QString::fromLatin1(kModel);
    QString cipher = QString::fromLatin1(kCipher);
    Object kdf;              // null when the bundle has none
    Object vault;            // never null in a bundle that was read or built
    Object masterPackage;    // never null in a bundle that was read or built
    Object recoveryPackage;  // null when the vault has no recovery key
    Timestamp updatedAt;

    // Same values, compared by content.
    bool operator==(const EncryptedVaultBundle& other) const;

    static Object makeObject(Json object);

    // Writes the compact JSON object: version, model, cipher, kdf (left out when absent),
    // vault, masterPackage, recoveryPackage (null when absent), updatedAt. Throws
    // std::logic_error when vault or masterPackage is null.
    void writeJson(CompactJsonWriter& writer) const;
    // The same JSON for a bundle whose vault package holds its ciphertext as bytes beside it
    // (ciphertext followed by the tag) rather than as text: the package's "ciphertext" is written
    // as their Base64, which a streaming writer encodes a chunk at a time.
    void writeJson(CompactJsonWriter& writer, QByteArrayView vaultCiphertext) const;
    // The same JSON with the vault package's "ciphertext" written by writeCiphertext, which
    // writes exactly one text value there (the Base64 of ciphertext being made as it is written).
    void writeJson(CompactJsonWriter& writer,
                   const std::function<void(CompactJsonWriter&)>& writeCiphertext) const;
    // Compact UTF-8 text, written in one pass into one buffer sized up front.
    QByteArray toJsonText() const;
    // At least the size of that text: what a buffer that will hold it reserves.
    qsizetype jsonTextSizeBound() const;
    // A DOM copy, packages included; prefer writeJson or toJsonText for large vaults.
    Json toJson() const;

    // Reading rules: "version" required integer; "model", "cipher" required text; "kdf"
    // optional object; "vault", "masterPackage" required objects; "recoveryPackage" optional
    // object; "updatedAt" required time. Other top-level keys are dropped. No value is checked
    // here. Throws FormatException.
    static EncryptedVaultBundle fromJson(const Json& json);
    // Moves the packages out of json instead of copying them.
    static EncryptedVaultBundle fromJson(Json&& json);
    static EncryptedVaultBundle fromJsonText(QByteArrayView utf8);
    // As fromJsonText, for a caller that decodes the vault package's ciphertext itself
    // (SodiumVaultCrypto's unlock of a stored text): a long one written without escapes is not
    // copied, the package holds a stand-in for it, and ciphertextText is set to where it is in
    // utf8, which must outlive its use. Otherwise ciphertextText views the package's own string,
    // or is nullopt when the package holds no text there.
    // With copy, long runs of text are scanned in copies it makes (JsonPullReader::scanCopies).
    static EncryptedVaultBundle fromJsonTextLeavingCiphertext(
        QByteArrayView utf8, std::optional<QByteArrayView>& ciphertextText,
        const largebuffers::CopyBytes& copy = {});
};

}  // namespace nimbral
