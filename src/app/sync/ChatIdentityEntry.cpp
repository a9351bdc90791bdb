// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/sync/ChatIdentityEntry.h"

namespace nimbral {

namespace {
constexpr const char16_t* identityEntryId = u"system-chat-identity";
}  // namespace

std::optional<ChatIdentity> _chatIdentityFromEntries(const QList<VaultEntry>& entries) {
    const QString entryId = QString::fromUtf16(identityEntryId);
    for (const VaultEntry& entry : entries) {
        if (entry.id != entryId) {
            continue;
        }
        ChatIdentity identity;
        for (const VaultCustomField& field : entry.customFields) {
            if (field.label == QStringView(chatIdentityPublicLabel)) {
                identity.publicKey = field.value.trimmed();
            } else if (field.label == QStringView(chatIdentityPrivateLabel)) {
                identity.privateKey = field.value.trimmed();
            }
        }
        if (identity.publicKey.isEmpty() || identity.privateKey.isEmpty()) {
            return std::nullopt;
        }
        return identity;
    }
    return std::nullopt;
}

VaultEntry chatIdentityEntry(const ChatIdentity& identity, const Timestamp& now) {
    const QString entryId = QString::fromUtf16(identityEntryId);
    return VaultEntry{
        .id = entryId,
        .space = QStringLiteral("chats"),
        .title = QStringLiteral("Chat identity"),
        .customFields =
            {
                VaultCustomField{.id = entryId + QStringLiteral("-public"),
                                 .label = QString::fromUtf16(chatIdentityPublicLabel),
                                 .value = identity.publicKey,
                                 .secret = false},
                VaultCustomField{.id = entryId + QStringLiteral("-private"),
                                 .label = QString::fromUtf16(chatIdentityPrivateLabel),
                                 .value = identity.privateKey,
                                 .secret = true},
            },
        .updatedAt = now,
    };
}

}  // namespace nimbral
