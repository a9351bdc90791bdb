// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/json/Json.h"
#include "core/models/Timestamp.h"
#include "core/models/TrustedDevice.h"
#include "core/models/VaultEntry.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <functional>

#include <optional>

namespace nimbral {

// The whole decrypted vault. A value built on implicitly shared Qt types: copying a vault
// copies pointers, never entries or attachment bytes.
struct Vault {
    Timestamp createdAt;
    Timestamp updatedAt;
    QList<TrustedDevice> devices;
    QList<VaultEntry> entries;

    bool operator==(const Vault&) const = default;

    static Vault empty(Timestamp now);

    // A new vault with the same createdAt, the given updatedAt and the given lists where given.
    Vault copyWith(Timestamp updatedAt, std::optional<QList<TrustedDevice>> devices = std::nullopt,
                   std::optional<QList<VaultEntry>> entries = std::nullopt) const;

    void writeJson(CompactJsonWriter& writer) const;
    Json toJson() const;
    static Vault fromJson(const Json& json);

    // The compact JSON text as UTF-8, written in one pass into one buffer sized up front.
    QByteArray toJsonText() const;
    // Parses UTF-8 JSON text and reads it by the record rules; throws FormatException.
    static Vault fromJsonText(QByteArrayView utf8);
    // The same vault and the same errors as fromJsonText, read one record at a time instead of
    // from a document of the whole vault. Attachment Base64 texts written without escapes are
    // not copied: their base64Data refers to utf8, which must outlive the vault and every copy
    // of its attachments. For a caller that reads a large vault once (the rescue tool).
    static Vault fromJsonTextSharing(QByteArrayView utf8);
    // The same vault and the same errors as fromJsonText, read one record at a time with nothing
    // shared: whatever was copied out of utf8 to read a record (texts that had escapes, members
    // read whole) is handed to release as a document once the record is made, so that a caller
    // holding secrets can wipe it there; texts without escapes are read where they stand. For the
    // app's unlock: no document of the whole vault is built, freed and wiped.
    static Vault fromJsonTextPulled(QByteArrayView utf8, const std::function<void(Json&)>& release);
    // As fromJsonTextPulled, for a text that is not needed afterwards: the longest attachment
    // text, when it is most of text, is not copied but moved to the front of text's buffer, which
    // then becomes that attachment's base64Data; the rest of the buffer is handed to wipe first.
    // text is left empty then. On a failure text is left as it was. For the app's unlock of a
    // vault with a large file: no second buffer of that file's size is taken and filled.
    static Vault fromJsonTextTaking(QByteArray& text, const std::function<void(Json&)>& release,
                                    const std::function<void(char*, std::size_t)>& wipe);
};

}  // namespace nimbral
