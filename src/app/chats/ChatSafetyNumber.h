// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace nimbral {

// The safety number of two chat public keys (Base64): what two people read to each other to
// know that each holds the key the other's app uses, so that nobody sits in the middle.
//
// Derivation: the two keys' bytes (the Base64 decoded; a text that is not Base64 counts as its
// UTF-8 bytes) are sorted, so that both sides get the same number, and hashed with SHA-512 after
// the context text "qb.chat.safety-number.v1": SHA-512(context || lower || higher). The first 60
// of the 64 bytes give twelve groups: each 5 bytes as a big-endian number modulo 100000, written
// as 5 digits. The 60 digits are shown as the twelve groups separated by spaces.
QString chatSafetyNumber(const QString& keyA, const QString& keyB);

}  // namespace nimbral
