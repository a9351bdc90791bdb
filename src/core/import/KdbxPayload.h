// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/import/ImportedItem.h"
#include "core/import/KdbxReader.h"

#include <QByteArrayView>

namespace nimbral {
class SodiumLibrary;
}

// The part of a KDBX 4 database after decryption and decompression: the inner header (the
// protected-value stream and the attachments) and the XML document. Internal to the reader;
// its own entry point so that the fuzz target reaches it without a key derivation.
namespace nimbral::import::kdbx {

// Throws KdbxException (malformed, unsupported).
ImportResult readPayload(QByteArrayView payload, const SodiumLibrary& sodium);

}  // namespace nimbral::import::kdbx
