// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/crypto/SodiumLibrary.h"

#include <QByteArray>

// An attached file's content is a secret of the vault: it goes to and from the standard padded
// Base64 the vault keeps through libsodium's constant-time codec.
namespace nimbral::attachmentdata {

// Base64 of bytes. Wipes the given bytes when nothing else shares them.
QByteArray encode(const SodiumLibrary& sodium, QByteArray bytes);

// Throws FormatException for text that is not valid Base64.
QByteArray decode(const SodiumLibrary& sodium, const QByteArray& base64Data);

}  // namespace nimbral::attachmentdata
