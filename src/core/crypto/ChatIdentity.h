// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace nimbral {

// The user's X25519 chat key pair, each key as 32 bytes in standard Base64 (44 characters).
struct ChatIdentity {
    QString publicKey;
    QString privateKey;

    bool operator==(const ChatIdentity&) const = default;
};

}  // namespace nimbral
