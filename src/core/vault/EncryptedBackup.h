// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/crypto/EncryptedVaultBundle.h"
#include "core/models/Timestamp.h"

#include <QByteArray>
#include <QByteArrayView>

namespace nimbral {

// The encrypted backup text: {"format":"qb.encrypted-vault-backup","version":1,"exportedAt":…,
// "bundle":{…}}. It holds only what is already encrypted, so it opens with the vault's own
// master password or recovery key.
class EncryptedBackup {
public:
    static constexpr qsizetype kMaxBytes = 2 * 1024 * 1024;
    static constexpr const char* kFormat = "qb.encrypted-vault-backup";

    // Throws VaultRepositoryException "BACKUP_TOO_LARGE" when the text would be longer than read()
    // accepts: a backup that cannot be imported again must not be handed out as one.
    static QByteArray write(const EncryptedVaultBundle& bundle, const Timestamp& exportedAt);

    // Throws VaultRepositoryException "BACKUP_TOO_LARGE" (more than kMaxBytes of UTF-8),
    // "INVALID_BACKUP" (not a JSON object) or "UNSUPPORTED_BACKUP" (other format or version, or
    // no bundle object); JSON and bundle read errors propagate as FormatException.
    static EncryptedVaultBundle read(QByteArrayView utf8);

    // True when the JSON object names a backup format at all (as opposed to being a bundle).
    static bool looksLikeBackup(const Json& object);
};

}  // namespace nimbral
