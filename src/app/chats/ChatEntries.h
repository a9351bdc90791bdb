#pragma once

#include "core/models/Timestamp.h"
#include "core/models/VaultEntry.h"

#include <QList>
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
}  // namespace chatlabels

// One message of a thread as read back for display.
struct StoredChatMessage {
    // "me" for the user's own messages.
    QString sender;
    QString text;
    Timestamp sentAt;
    std::optional<QString> serverMessageId;
    std::optional<QString> clientMessageId;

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

// The instant in local time as "HH:mm".
QString _formatChatTime(const Timestamp& instant);

}  // namespace nimbral
