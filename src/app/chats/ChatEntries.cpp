// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/chats/ChatEntries.h"

#include "app/chats/ChatThread.h"

#include <QDateTime>

#include <algorithm>

namespace nimbral {

namespace {

constexpr const char16_t* identityEntryId = u"system-chat-identity";
constexpr const char16_t* chatsSpace = u"chats";

std::optional<QString> firstField(const VaultEntry& entry, const char16_t* label) {
    for (const VaultCustomField& field : entry.customFields) {
        if (field.label == QStringView(label)) {
            return field.value.trimmed();
        }
    }
    return std::nullopt;
}

}  // namespace

QList<VaultEntry> _chatThreads(const QList<VaultEntry>& entries) {
    QList<VaultEntry> threads;
    for (const VaultEntry& entry : entries) {
        if (entry.space == QStringView(chatsSpace) && entry.id != QStringView(identityEntryId)) {
            threads.append(entry);
        }
    }
    std::stable_sort(threads.begin(), threads.end(), [](const VaultEntry& a, const VaultEntry& b) {
        return a.updatedAt.isAfter(b.updatedAt);
    });
    return threads;
}

std::optional<QString> _chatServerContactId(const VaultEntry& entry) {
    std::optional<QString> id = firstField(entry, chatlabels::serverContact);
    if (!id || id->isEmpty()) {
        return std::nullopt;
    }
    return id;
}

QString _chatContactName(const VaultEntry& entry) {
    const std::optional<QString> name = firstField(entry, chatlabels::contactName);
    return name && !name->isEmpty() ? *name : entry.title;
}

QString _chatContactEmail(const VaultEntry& entry) {
    const std::optional<QString> email = firstField(entry, chatlabels::contactEmail);
    return email && !email->isEmpty() ? *email : QStringLiteral("email не указан");
}

QString _contactInitial(const VaultEntry& entry) {
    const QString name = _chatContactName(entry).trimmed();
    if (name.isEmpty()) {
        return QStringLiteral("?");
    }
    // A whole code point: an emoji or a letter outside the basic plane is two UTF-16 units.
    const qsizetype length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(length).toUpper();
}

QList<StoredChatMessage> _chatMessagesFromEntry(const VaultEntry& entry) {
    return ChatThread::fromEntry(entry).messages();
}

std::optional<QString> _chatPinnedKey(const VaultEntry& entry) {
    std::optional<QString> key = firstField(entry, chatlabels::contactPublicKey);
    return key && !key->isEmpty() ? key : std::nullopt;
}

std::optional<QString> _chatContactUserId(const VaultEntry& entry) {
    std::optional<QString> id = firstField(entry, chatlabels::contactUserId);
    return id && !id->isEmpty() ? id : std::nullopt;
}

std::optional<QString> _chatChangedKey(const VaultEntry& entry) {
    std::optional<QString> key = firstField(entry, chatlabels::contactNewPublicKey);
    if (!key || key->isEmpty() || key == _chatPinnedKey(entry)) {
        return std::nullopt;
    }
    return key;
}

bool _chatKeyVerified(const VaultEntry& entry) {
    const std::optional<QString> pinned = _chatPinnedKey(entry);
    return pinned && firstField(entry, chatlabels::contactVerifiedKey) == pinned;
}

VaultEntry withChatContactField(VaultEntry thread, const char16_t* label, const QString& idSuffix,
                                const std::optional<QString>& value) {
    QList<VaultCustomField>& fields = thread.customFields;
    fields.removeIf([&](const VaultCustomField& f) { return f.label == QStringView(label); });
    if (!value) {
        return thread;
    }
    const auto firstMessage = std::find_if(
        fields.cbegin(), fields.cend(),
        [](const VaultCustomField& f) { return f.label == QStringView(chatlabels::message); });
    fields.insert(firstMessage - fields.cbegin(),
                  VaultCustomField{.id = thread.id + idSuffix,
                                   .label = QString::fromUtf16(label),
                                   .value = *value,
                                   .secret = false});
    return thread;
}

QSet<QString> chatPayloadHashes(const QList<VaultEntry>& threads) {
    QSet<QString> hashes;
    for (const VaultEntry& thread : threads) {
        hashes.unite(ChatThread::fromEntry(thread).payloadHashes());
    }
    return hashes;
}

QString chatTrustText(ChatMessageTrust trust) {
    switch (trust) {
        case ChatMessageTrust::verified:
            return QStringLiteral("verified");
        case ChatMessageTrust::unverified:
            return QStringLiteral("unverified");
        case ChatMessageTrust::unencrypted:
            return QStringLiteral("unencrypted");
        case ChatMessageTrust::unmarked:
            break;
    }
    return {};
}

ChatMessageTrust chatTrustFromText(const QString& text) {
    for (const ChatMessageTrust trust : {ChatMessageTrust::verified, ChatMessageTrust::unverified,
                                         ChatMessageTrust::unencrypted}) {
        if (text == chatTrustText(trust)) {
            return trust;
        }
    }
    return ChatMessageTrust::unmarked;
}

QString _formatChatTime(const Timestamp& instant) {
    const QDateTime local =
        QDateTime::fromMSecsSinceEpoch(instant.microsecondsSinceEpoch() / 1000).toLocalTime();
    return local.toString(QStringLiteral("HH:mm"));
}

}  // namespace nimbral
