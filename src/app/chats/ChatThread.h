// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/chats/ChatEntries.h"
#include "core/models/VaultCustomField.h"
#include "core/models/VaultEntry.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace nimbral {

// One message field as read: the message it shows, if any, and whether it is a message object
// (only those carry ids and a time; any other text that is not blank is shown as the user's own,
// so that nothing stored is hidden).
struct DecodedChatMessageField {
    std::optional<StoredChatMessage> message;
    bool messageObject = false;
};

// Reads one "chatMessage" field; `entryTime` stands in for a message that tells no valid time.
DecodedChatMessageField decodeChatMessageField(const VaultCustomField& field,
                                               const Timestamp& entryTime);

// A chat thread read once from its vault entry: its messages are parsed when it is made, not at
// every read. The entry is kept whole, so that fields this client does not know (other clients
// carry their own) go back as they were: fromEntry(e).toEntry() == e.
class ChatThread {
public:
    static ChatThread fromEntry(VaultEntry entry);
    const VaultEntry& toEntry() const { return _entry; }

    const QString& id() const { return _entry.id; }
    std::optional<QString> serverContactId() const { return _chatServerContactId(_entry); }
    QString contactName() const { return _chatContactName(_entry); }
    QString contactEmail() const { return _chatContactEmail(_entry); }
    QString contactInitial() const { return _contactInitial(_entry); }
    std::optional<QString> pinnedKey() const { return _chatPinnedKey(_entry); }
    std::optional<QString> contactUserId() const { return _chatContactUserId(_entry); }
    std::optional<QString> changedKey() const { return _chatChangedKey(_entry); }
    bool keyVerified() const { return _chatKeyVerified(_entry); }

    // Oldest first.
    const QList<StoredChatMessage>& messages() const { return _messages; }
    // Each message's server id, or its client id when it has no server id; empty ids count as
    // none.
    QSet<QString> knownMessageIds() const;
    // The hashes of the ciphertexts its received messages arrived in.
    QSet<QString> payloadHashes() const;

    bool operator==(const ChatThread& other) const { return _entry == other._entry; }

private:
    VaultEntry _entry;
    QList<StoredChatMessage> _messages;
};

}  // namespace nimbral
