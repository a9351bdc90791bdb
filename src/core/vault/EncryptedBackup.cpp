// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/vault/EncryptedBackup.h"

#include "core/json/CompactJsonWriter.h"
#include "core/json/JsonFields.h"
#include "core/vault/VaultRepositoryException.h"

namespace nimbral {

QByteArray EncryptedBackup::write(const EncryptedVaultBundle& bundle, const Timestamp& exportedAt) {
    const QByteArray bundleText = bundle.toJsonText();
    const std::string time = exportedAt.toIsoString();

    QByteArray text;
    text.reserve(bundleText.size() + 128);
    CompactJsonWriter writer(text);
    writer.beginObject();
    writer.key("format");
    writer.textUtf8(kFormat);
    writer.key("version");
    writer.integer(1);
    writer.key("exportedAt");
    writer.textUtf8(QByteArrayView(time.data(), static_cast<qsizetype>(time.size())));
    writer.key("bundle");
    writer.rawValue(bundleText);
    writer.endObject();
    if (text.size() > kMaxBytes) {
        throw VaultRepositoryException("BACKUP_TOO_LARGE");
    }
    return text;
}

bool EncryptedBackup::looksLikeBackup(const Json& object) {
    return object.is_object() && object.contains("format");
}

EncryptedVaultBundle EncryptedBackup::read(QByteArrayView utf8) {
    if (utf8.size() > kMaxBytes) {
        throw VaultRepositoryException("BACKUP_TOO_LARGE");
    }
    Json backup = json::parse(utf8);
    if (!backup.is_object()) {
        throw VaultRepositoryException("INVALID_BACKUP");
    }
    const auto format = backup.find("format");
    const auto version = backup.find("version");
    const auto bundle = backup.find("bundle");
    // "version" must be the number 1; a JSON 1.0 is that number too.
    const bool supported = format != backup.end() && format->is_string() &&
                           format->get_ref<const std::string&>() == kFormat &&
                           version != backup.end() && version->is_number() && *version == 1 &&
                           bundle != backup.end() && bundle->is_object();
    if (!supported) {
        throw VaultRepositoryException("UNSUPPORTED_BACKUP");
    }
    return EncryptedVaultBundle::fromJson(std::move(*bundle));
}

}  // namespace nimbral
