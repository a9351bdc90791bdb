// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace nimbral {

// A recovery key to offer instead of a typed one. The vault format wraps the vault key under a
// plain hash of the recovery key, with no slow derivation, so the key must carry its strength
// itself: 140 random bits, written as seven groups of four letters and digits from an alphabet
// without look-alikes (no 0/O, 1/I), easy to copy by hand.
QString generateRecoveryKey();

}  // namespace nimbral
