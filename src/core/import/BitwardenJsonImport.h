// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/import/ImportedItem.h"

#include <QByteArrayView>

namespace nimbral::import {

// The items of Bitwarden's unencrypted JSON export: logins (every URI, the username, the
// password, the TOTP key), secure notes (notes-only items), cards and identities (their parts as
// fields), custom fields of every kind (text, hidden, boolean; a linked field names the part it
// stands for), each item's folder by name. Items in the trash are skipped. Throws
// ImportException: EMPTY_FILE, NOT_UTF8, NOT_BITWARDEN_JSON, ENCRYPTED_EXPORT (an export sealed
// with a password or the account's key holds nothing readable without them).
ImportResult readBitwardenJson(QByteArrayView utf8);

}  // namespace nimbral::import
