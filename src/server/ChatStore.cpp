// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/ChatStore.h"

#include "server/ApiError.h"
#include "server/Database.h"
#include "server/Tokens.h"

#include <QSqlQuery>

#include <vector>

namespace nimbral::server {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string s(const QVariant& value) {
    return value.toString().toStdString();
}

}  // namespace

ContactView ChatStore::addContact(const std::string& myUserId, const std::string& peerUserId,
                                  const std::string& peerEmail, const std::string& displayName,
                                  qint64 now) const {
    // Two first additions of the same pair can race on PostgreSQL; the loser finds the winner's
    // row on its second try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (auto contact = tryAddContact(myUserId, peerUserId, peerEmail, displayName, now)) {
            return *contact;
        }
    }
    throw ApiError::internal();
}

std::optional<ContactView> ChatStore::tryAddContact(const std::string& myUserId,
                                                    const std::string& peerUserId,
                                                    const std::string& peerEmail,
                                                    const std::string& displayName,
                                                    qint64 now) const {
    const bool iAmLow = myUserId < peerUserId;
    const std::string& low = iAmLow ? myUserId : peerUserId;
    const std::string& high = iAmLow ? peerUserId : myUserId;
    const QString myNameColumn =
        iAmLow ? QStringLiteral("low_display_name") : QStringLiteral("high_display_name");
    const QString peerNameColumn =
        iAmLow ? QStringLiteral("high_display_name") : QStringLiteral("low_display_name");

    Transaction transaction(_db);
    ContactView contact{{}, peerUserId, peerEmail, displayName, false, now, std::nullopt};
    QSqlQuery existing =
        _db.run("find a contact",
                QStringLiteral("SELECT id, created_at, accepted_at, %1 FROM contacts "
                               "WHERE low_user_id = ? AND high_user_id = ?")
                    .arg(peerNameColumn),
                {q(low), q(high)});
    if (existing.next()) {
        contact.id = s(existing.value(0));
        contact.createdAt = existing.value(1).toLongLong();
        if (!existing.value(2).isNull()) {
            contact.acceptedAt = existing.value(2).toLongLong();
        } else if (!existing.value(3).isNull()) {
            contact.acceptedAt = now;  // the peer added us before: this addition accepts
        }
        existing.finish();
        _db.run("update a contact",
                QStringLiteral("UPDATE contacts SET %1 = ?, accepted_at = ? WHERE id = ?")
                    .arg(myNameColumn),
                {q(displayName), contact.acceptedAt ? QVariant(*contact.acceptedAt) : nullInteger(),
                 q(contact.id)});
    } else {
        existing.finish();
        contact.id = newId();
        QSqlQuery insert;
        if (!_db.tryRun(
                insert,
                QStringLiteral("INSERT INTO contacts (id, low_user_id, high_user_id, %1, "
                               "%2, created_at, accepted_at) VALUES (?, ?, ?, ?, ?, ?, ?)")
                    .arg(myNameColumn, peerNameColumn),
                {q(contact.id), q(low), q(high), q(displayName), nullText(), now, nullInteger()})) {
            return std::nullopt;
        }
    }
    transaction.commit();
    contact.accepted = contact.acceptedAt.has_value();
    return contact;
}

std::optional<std::string> ChatStore::peerInContact(const std::string& contactId,
                                                    const std::string& userId) const {
    QSqlQuery query = _db.run("find a contact",
                              QStringLiteral("SELECT low_user_id, high_user_id FROM contacts "
                                             "WHERE id = ? AND (low_user_id = ? OR "
                                             "high_user_id = ?)"),
                              {q(contactId), q(userId), q(userId)});
    if (!query.next()) {
        return std::nullopt;
    }
    const std::string low = s(query.value(0));
    return low == userId ? s(query.value(1)) : low;
}

void ChatStore::forEachMessage(const std::string& contactId, int limit, qint64 keptSince,
                               const std::optional<std::string>& before,
                               const std::function<void(const MessageRecord&)>& visit) const {
    // The page's ids first, then its messages one by one, oldest first: a query that ordered
    // the messages themselves oldest first would sort their payloads, hundreds of mebibytes, in
    // the database's memory. Ordered as the pages are, by time and then id, so that messages of
    // one instant are neither skipped nor listed twice across a page's edge.
    QSqlQuery ids;
    if (before) {
        ids = _db.run(
            "list older messages",
            QStringLiteral(
                "SELECT id FROM chat_messages WHERE contact_id = ? AND created_at >= ? AND "
                "EXISTS (SELECT 1 FROM chat_messages c WHERE c.id = ? AND c.contact_id = "
                "chat_messages.contact_id AND (chat_messages.created_at < c.created_at OR "
                "(chat_messages.created_at = c.created_at AND chat_messages.id < c.id))) ORDER BY "
                "created_at DESC, id DESC LIMIT ?"),
            {q(contactId), keptSince, q(*before), limit});
    } else {
        ids = _db.run("list messages",
                      QStringLiteral("SELECT id FROM chat_messages WHERE contact_id = ? AND "
                                     "created_at >= ? ORDER BY created_at DESC, id DESC LIMIT ?"),
                      {q(contactId), keptSince, limit});
    }
    std::vector<QString> page;
    while (ids.next()) {
        page.push_back(ids.value(0).toString());
    }
    ids.finish();
    for (auto id = page.rbegin(); id != page.rend(); ++id) {
        QSqlQuery query = _db.run(
            "read a message",
            QStringLiteral("SELECT id, contact_id, sender_user_id, sender_device_id, "
                           "recipient_user_id, encrypted_payload, client_message_id, created_at "
                           "FROM chat_messages WHERE id = ? AND contact_id = ?"),
            {*id, q(contactId)});
        // A message forgotten since the ids were read is left out, as it would be a moment later.
        if (query.next()) {
            visit({s(query.value(0)), s(query.value(1)), s(query.value(2)), s(query.value(3)),
                   s(query.value(4)), s(query.value(5)), s(query.value(6)),
                   query.value(7).toLongLong()});
        }
    }
}

qint64 ChatStore::storedBytesSentBy(const std::string& userId, qint64 keptSince) const {
    QSqlQuery query = _db.run("count a user's chat bytes",
                              QStringLiteral("SELECT COALESCE(SUM(LENGTH(encrypted_payload)), 0) "
                                             "FROM chat_messages WHERE sender_user_id = ? AND "
                                             "created_at >= ?"),
                              {q(userId), keptSince});
    return query.next() ? query.value(0).toLongLong() : 0;
}

void ChatStore::removeMessagesBefore(const std::string& contactId, qint64 keptSince) const {
    _db.run("forget old messages",
            QStringLiteral("DELETE FROM chat_messages WHERE contact_id = ? AND created_at < ?"),
            {q(contactId), keptSince});
}

std::optional<int> ChatStore::pendingMessageCount(const std::string& contactId) const {
    QSqlQuery query =
        _db.run("count a pending contact's messages",
                QStringLiteral("SELECT c.accepted_at, (SELECT COUNT(*) FROM chat_messages m WHERE "
                               "m.contact_id = c.id) FROM contacts c WHERE c.id = ?"),
                {q(contactId)});
    if (!query.next() || !query.value(0).isNull()) {
        return std::nullopt;
    }
    return query.value(1).toInt();
}

void ChatStore::insertMessage(const MessageRecord& message) const {
    _db.run("store a message",
            QStringLiteral("INSERT INTO chat_messages (id, contact_id, sender_user_id, "
                           "sender_device_id, recipient_user_id, encrypted_payload, "
                           "client_message_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {q(message.id), q(message.contactId), q(message.senderUserId),
             q(message.senderDeviceId), q(message.recipientUserId), q(message.encryptedPayload),
             q(message.clientMessageId), message.createdAt});
}

}  // namespace nimbral::server
