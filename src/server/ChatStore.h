// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nimbral::server {

class Database;

// A contact as one of its two users sees it.
struct ContactView {
    std::string id;
    std::string peerUserId;
    std::string peerEmail;
    std::string displayName;
    bool accepted = false;  // both users have added each other
    qint64 createdAt = 0;
    std::optional<qint64> acceptedAt;
};

struct MessageRecord {
    std::string id;
    std::string contactId;
    std::string senderUserId;
    std::string senderDeviceId;
    std::string recipientUserId;
    std::string encryptedPayload;
    std::string clientMessageId;
    qint64 createdAt = 0;
};

// Contacts (one per pair of users) and the end-to-end encrypted messages relayed between them.
class ChatStore {
public:
    explicit ChatStore(const Database& db) : _db(db) {}

    // Creates the pair's contact, or joins the one the peer created; `me` keeps its own display
    // name for it.
    ContactView addContact(const std::string& myUserId, const std::string& peerUserId,
                           const std::string& peerEmail, const std::string& displayName,
                           qint64 now) const;
    // The other member of the contact when `userId` is one of its two members.
    std::optional<std::string> peerInContact(const std::string& contactId,
                                             const std::string& userId) const;
    // Hands `visit` the newest `limit` messages of the contact created at `keptSince` or later,
    // oldest first, one at a time as they are read (a page may hold hundreds of large ones);
    // with `before` (a message id of the contact), those of them older than that message. An id
    // that is not the contact's message gives none.
    void forEachMessage(const std::string& contactId, int limit, qint64 keptSince,
                        const std::optional<std::string>& before,
                        const std::function<void(const MessageRecord&)>& visit) const;
    // The bytes of the payloads the user sent that are still kept (created at `keptSince` or
    // later).
    qint64 storedBytesSentBy(const std::string& userId, qint64 keptSince) const;
    // Forgets the contact's messages created before `keptSince`.
    void removeMessagesBefore(const std::string& contactId, qint64 keptSince) const;
    // How many messages a contact holds while its peer has not added it back; none once both
    // have.
    std::optional<int> pendingMessageCount(const std::string& contactId) const;
    void insertMessage(const MessageRecord& message) const;

private:
    std::optional<ContactView> tryAddContact(const std::string& myUserId,
                                             const std::string& peerUserId,
                                             const std::string& peerEmail,
                                             const std::string& displayName, qint64 now) const;

    const Database& _db;
};

}  // namespace nimbral::server
