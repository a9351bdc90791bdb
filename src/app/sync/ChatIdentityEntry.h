// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/crypto/ChatIdentity.h"
#include "core/models/VaultEntry.h"

#include <QList>

#include <optional>

namespace nimbral {

// The user's chat key pair lives in the vault as the entry "system-chat-identity" of the space
// "chats", so that it travels to the user's other devices with the vault.
inline constexpr const char16_t* chatIdentityPublicLabel = u"chatIdentityPublicKey";
inline constexpr const char16_t* chatIdentityPrivateLabel = u"chatIdentityPrivateKey";

// The identity held by the first identity entry, when both of its keys are present (a later
// field of the same label overrides an earlier one; values are trimmed).
std::optional<ChatIdentity> _chatIdentityFromEntries(const QList<VaultEntry>& entries);

// The identity entry for a key pair, stamped with `now`; the private key is marked secret.
VaultEntry chatIdentityEntry(const ChatIdentity& identity, const Timestamp& now);

}  // namespace nimbral
