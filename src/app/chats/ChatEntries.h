// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/models/Timestamp.h"
#include "core/models/VaultEntry.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace nimbral {

// How chats live in the vault: one entry of the space "chats" per contact (a thread), whose custom
// fields hold the contact and, after them, one field per message. These functions read them.
namespace chatlabels {
inline constexpr const char16_t* contactName = u"chatContactName";
inline constexpr const char16_t* contactEmail = u"chatContactEmail";
inline constexpr const char16_t* serverContact = u"chatServerContactId";
inline constexpr const char16_t* message = u"chatMessage";
// The contact's key as first seen, kept so that a key handed out later by the service in its
// place is noticed; the contact's user id on the service, as the first authenticated message
// from that key gave it.
inline constexpr const char16_t* contactPublicKey = u"chatContactPublicKey";
inline constexpr const char16_t* contactUserId = u"chatContactUserId";
// Another key seen for the contact, waiting until the user accepts it; sending stops meanwhile.
inline constexpr const char16_t* contactNewPublicKey = u"chatContactNewPublicKey";
// The contact key that the user compared and marked verified; another pinned key is not.
inline constexpr const char16_t* contactVerifiedKey = u"chatContactVerifiedKey";
}  // namespace chatlabels

// How far a received message is trusted, kept in its field ("trust"); messages written on this
// device and those stored before the mark existed have none.
enum class ChatMessageTrust {
    unmarked,
    // Its authenticator holds for the contact's pinned key.
    verified,
    // Sealed to the user's key but without an authenticator (older clients): anyone could have
    // sealed it.
    unverified,
    // Sent as plain text by an older client: the service could read and change it.
    unencrypted,
};

// One message of a thread as read back for display.
struct StoredChatMessage {
    // "me" for the user's own messages.
    QString sender;
    QString text;
    Timestamp sentAt;
    std::optional<QString> serverMessageId;
    std::optional<QString> clientMessageId;
    ChatMessageTrust trust = ChatMessageTrust::unmarked;
    // The hash of the ciphertext it arrived in (chatPayloadHash), so that a replay is known.
    std::optional<QString> payloadHash;

    bool mine() const { return sender == QStringLiteral("me"); }
    bool operator==(const StoredChatMessage&) const = default;
};

// The thread entries among the vault's entries (the space "chats", without the chat identity),
// newest updatedAt first.
QList<VaultEntry> _chatThreads(const QList<VaultEntry>& entries);

// The first "chatServerContactId" field's trimmed value, when not empty: the contact on the sync
// service. None for a local thread.
std::optional<QString> _chatServerContactId(const VaultEntry& entry);
// The first "chatContactName" field trimmed, when not empty; else the entry's title.
QString _chatContactName(const VaultEntry& entry);
// The first "chatContactEmail" field trimmed, when not empty; else "email не указан".
QString _chatContactEmail(const VaultEntry& entry);
// The contact name's first character (a whole code point) upper-cased; "?" for an empty name.
QString _contactInitial(const VaultEntry& entry);

// The thread's messages, oldest first. A field whose value is not a message object but is not
// blank is shown as the user's own text, so that nothing stored is hidden.
QList<StoredChatMessage> _chatMessagesFromEntry(const VaultEntry& entry);

// The contact fields that keep the contact's key (labels in chatlabels), trimmed; none when
// absent or empty.
std::optional<QString> _chatPinnedKey(const VaultEntry& entry);
std::optional<QString> _chatContactUserId(const VaultEntry& entry);
// A changed key waiting for the user's acceptance: none when absent or equal to the pinned one.
std::optional<QString> _chatChangedKey(const VaultEntry& entry);
// Whether the user marked the pinned key verified.
bool _chatKeyVerified(const VaultEntry& entry);

// The thread with its contact field of this label set to the value (id: thread id + suffix), or
// removed for none. A new field goes after the other contact fields, before the messages, so
// that readers of the first field of a label see it.
VaultEntry withChatContactField(VaultEntry thread, const char16_t* label, const QString& idSuffix,
                                const std::optional<QString>& value);

// The hashes of the ciphertexts that the threads' received messages arrived in.
QSet<QString> chatPayloadHashes(const QList<VaultEntry>& threads);

// The trust mark's text in a message field, and back ("" and unknown texts are unmarked).
QString chatTrustText(ChatMessageTrust trust);
ChatMessageTrust chatTrustFromText(const QString& text);

// The instant in local time as "HH:mm".
QString _formatChatTime(const Timestamp& instant);

}  // namespace nimbral
