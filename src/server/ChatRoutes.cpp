// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/ChatRoutes.h"

#include "core/json/CompactJsonWriter.h"
#include "core/sync/ChatProtocol.h"
#include "server/ApiError.h"
#include "server/EmailAddress.h"
#include "server/EventBus.h"
#include "server/JsonBody.h"
#include "server/MemberLimits.h"
#include "server/ServerConfig.h"
#include "server/ServiceContext.h"
#include "server/Tokens.h"

#include <QUrlQuery>

#include <sodium.h>

namespace nimbral::server {

namespace {

using Method = HttpMethod;
using namespace limits;
using namespace chatprotocol;

// Decoding fails on stray characters, missing padding or more than 32 bytes, but a shorter key
// decodes without error, so the length is checked as well. For example, 31 bytes also make 44
// Base64 characters and are caught only by that check.
bool isChatPublicKey(const std::string& text) {
    unsigned char key[crypto_box_PUBLICKEYBYTES];
    std::size_t length = 0;
    return sodium_base642bin(key, sizeof key, text.data(), text.size(), nullptr, &length, nullptr,
                             sodium_base64_VARIANT_ORIGINAL) == 0 &&
           length == sizeof key;
}

nlohmann::ordered_json messageJson(const MessageRecord& message) {
    nlohmann::ordered_json json;
    json[member::id] = message.id;
    json[member::contactId] = message.contactId;
    json[member::senderUserId] = message.senderUserId;
    json[member::senderDeviceId] = message.senderDeviceId;
    json[member::recipientUserId] = message.recipientUserId;
    json[member::encryptedPayload] = message.encryptedPayload;
    json[member::clientMessageId] = message.clientMessageId;
    json[member::createdAt] = isoUtc(message.createdAt);
    return json;
}

// Counted per account, and answered only for the caller and the users it shares a contact with
// (whichever side added it): any other address gets the same null whether it has an account or
// not, so that lookups do not tell who has one.
Answer findChatUser(ServiceContext& context, const SessionInfo& caller, const QString& email) {
    if (const qint64 wait = context.lookupLimiter.acquire({caller.userId}); wait > 0) {
        throw ApiError::rateLimited(wait);
    }
    Answer answer;
    std::optional<UserRecord> user;
    if (email.toUtf8().size() <= static_cast<qsizetype>(maxEmailBytes)) {
        if (const std::optional<Email> normalized = normalizedEmail(email)) {
            user = context.accounts.userByEmailKey(normalized->key);
        }
    }
    if (user && user->id != caller.userId && !context.accounts.inContact(caller.userId, user->id)) {
        user.reset();
    }
    if (!user) {
        answer.body[member::user] = nullptr;
        return answer;
    }
    answer.body[member::user][member::email] = user->email;
    if (user->chatPublicKey) {
        answer.body[member::user][member::publicKey] = *user->chatPublicKey;
    }
    return answer;
}

Answer publishChatIdentity(const ServiceContext& context, const SessionInfo& caller,
                           const JsonBody& body) {
    const std::string publicKey = body.text("publicKey", maxKeyBytes);
    if (!isChatPublicKey(publicKey)) {
        throw ApiError(400, errorCode(ChatError::invalidPublicKey),
                       "publicKey must be the Base64 text of a 32-byte X25519 key.");
    }
    context.accounts.setChatPublicKey(caller.userId, publicKey);
    return {};
}

// Adding a contact tells whether the address has an account (a contact, or 404): counted per
// account, more tightly than lookups, since people add contacts seldom.
Answer createChatContact(ServiceContext& context, const SessionInfo& caller, const JsonBody& body) {
    if (const qint64 wait = context.contactLimiter.acquire({caller.userId}); wait > 0) {
        throw ApiError::rateLimited(wait);
    }
    const std::string email = body.text(member::email, maxEmailBytes);
    const std::string displayName = body.text(member::displayName, maxNameBytes);
    const std::optional<Email> normalized = normalizedEmail(QString::fromStdString(email));
    const auto peer = normalized ? context.accounts.userByEmailKey(normalized->key) : std::nullopt;
    if (!peer) {
        throw ApiError::notFound(errorCode(ChatError::userNotFound),
                                 "No account uses this e-mail address.");
    }
    if (peer->id == caller.userId) {
        throw ApiError(400, errorCode(ChatError::invalidContact),
                       "A contact must be another user.");
    }
    const ContactView contact = context.chats.addContact(caller.userId, peer->id, peer->email,
                                                         displayName, context.config.clock());
    Answer answer;
    answer.status = 201;
    auto& json = answer.body["contact"];
    json["id"] = contact.id;
    json["peerUserId"] = contact.peerUserId;
    json["peerEmail"] = contact.peerEmail;
    json["displayName"] = contact.displayName;
    json["status"] = contact.accepted ? "accepted" : "pending";
    json["createdAt"] = isoUtc(contact.createdAt);
    if (contact.acceptedAt) {
        json["acceptedAt"] = isoUtc(*contact.acceptedAt);
    }
    return answer;
}

// The oldest creation time of a message still kept: older ones are neither listed nor counted
// against a quota, and are forgotten as their contact gets new ones.
qint64 chatKeptSince(const ServiceContext& context) {
    return context.config.clock() - context.config.chatRetentionMicros;
}

// A message as the listing writes it: the members of messageJson, in its order.
void writeMessage(CompactJsonWriter& writer, const MessageRecord& message) {
    const auto text = [&writer](const std::string& value) {
        writer.textUtf8(QByteArrayView(value.data(), qsizetype(value.size())));
    };
    writer.beginObject();
    writer.key(member::id);
    text(message.id);
    writer.key(member::contactId);
    text(message.contactId);
    writer.key(member::senderUserId);
    text(message.senderUserId);
    writer.key(member::senderDeviceId);
    text(message.senderDeviceId);
    writer.key(member::recipientUserId);
    text(message.recipientUserId);
    writer.key(member::encryptedPayload);
    text(message.encryptedPayload);
    writer.key(member::clientMessageId);
    text(message.clientMessageId);
    writer.key(member::createdAt);
    text(isoUtc(message.createdAt));
    writer.endObject();
}

// A page of the newest messages, or with `before` (a message id of an earlier page) the page
// before that message; an id that is not one of the contact's kept messages gives an empty page.
// A page may hold hundreds of messages of a mebibyte: a worker reads it over its own connection
// and writes each message into the answer as it is read, so that the page is held once.
QCoro::Task<Answer> listChatMessages(ServiceContext& context, RequestCopy request) {
    const QUrl& url = request.url;
    std::optional<QString> before;
    if (QUrlQuery(url).hasQueryItem(QString::fromLatin1(beforeParameter))) {
        before = formQueryValue(url, QString::fromLatin1(beforeParameter));
    }
    QCoro::Task<QByteArray> listing = context.workers.run(
        [databases = &context.workerDatabases, userId = request.session->userId,
         contactId = formQueryValue(url, QString::fromLatin1(contactIdParameter)).toStdString(),
         before, pageSize = context.config.chatPageSize, keptSince = chatKeptSince(context)] {
            const ChatStore chats(databases->here());
            if (contactId.empty() || contactId.size() > maxIdBytes ||
                !chats.peerInContact(contactId, userId)) {
                throw ApiError::notFound(errorCode(ChatError::contactNotFound), "No such contact.");
            }
            std::optional<std::string> cursor;
            if (before) {
                cursor = before->toStdString();
                if (cursor->size() > maxIdBytes) {
                    throw ApiError::invalidRequest("before must be a message id.");
                }
            }
            QByteArray raw;
            CompactJsonWriter writer(raw);
            writer.beginObject();
            writer.key(member::messages);
            writer.beginArray();
            chats.forEachMessage(
                contactId, pageSize, keptSince, cursor,
                [&writer](const MessageRecord& message) { writeMessage(writer, message); });
            writer.endArray();
            writer.endObject();
            return raw;
        });
    Answer answer;
    answer.raw = co_await std::move(listing);
    co_return answer;
}

QCoro::Task<Answer> sendChatMessage(ServiceContext& context, RequestCopy request) {
    const SessionInfo& caller = *request.session;
    const JsonBody body = JsonBody::parse(request.body);
    MessageRecord message;
    message.contactId = body.text(member::contactId, maxIdBytes);
    // Read up to what the body may hold, so that a payload over the limit gets its own code.
    message.encryptedPayload = body.text(
        member::encryptedPayload, static_cast<std::size_t>(2 * context.config.maxChatMessageBytes));
    message.clientMessageId = body.text(member::clientMessageId, maxIdBytes);
    if (static_cast<qint64>(message.encryptedPayload.size()) > context.config.maxChatMessageBytes) {
        throw ApiError(413, errorCode(ChatError::messageTooLarge),
                       "encryptedPayload is longer than the service keeps.");
    }
    if (const qint64 wait = context.chatLimiter.acquire({caller.userId}); wait > 0) {
        throw ApiError::rateLimited(wait);
    }
    const auto peer = context.chats.peerInContact(message.contactId, caller.userId);
    if (!peer) {
        throw ApiError::notFound(errorCode(ChatError::contactNotFound), "No such contact.");
    }
    const qint64 keptSince = chatKeptSince(context);
    message.id = newId();
    message.senderUserId = caller.userId;
    message.senderDeviceId = caller.deviceId;
    message.recipientUserId = *peer;
    message.createdAt = context.config.clock();
    // The writes wait for the disk, and on SQLite for its one writer: a worker does them in one
    // transaction, over its own connection, while the event loop serves everyone else.
    QCoro::Task<bool> storing = context.workers.write(
        [databases = &context.workerDatabases, message, keptSince,
         pendingLimit = context.config.chatPendingMessages, quota = context.config.chatQuotaBytes] {
            const Database& db = databases->here();
            const ChatStore chats(db);
            Transaction transaction(db);
            chats.removeMessagesBefore(message.contactId, keptSince);
            // Whoever a user writes to, the service keeps no more than this of theirs; summed in
            // the transaction that stores the message, so two sends at once cannot both fit.
            if (chats.storedBytesSentBy(message.senderUserId, keptSince) +
                    static_cast<qint64>(message.encryptedPayload.size()) >
                quota) {
                throw ApiError(403, errorCode(ChatError::quotaExceeded),
                               "The service keeps no more chat messages of this account for now.");
            }
            // Anyone may add anyone as a contact: until the peer adds the sender back, only a
            // few messages wait for them.
            const auto pending = chats.pendingMessageCount(message.contactId);
            if (pending && *pending >= pendingLimit) {
                throw ApiError(
                    403, errorCode(ChatError::contactPendingFull),
                    "The contact has not added you back yet; no more messages are kept.");
            }
            chats.insertMessage(message);
            transaction.commit();
            return true;
        });
    co_await std::move(storing);
    context.bus.publish({BusEvent::Kind::chatMessage, *peer});
    Answer answer;
    answer.status = 201;
    answer.body[member::message] = messageJson(message);
    co_return answer;
}

}  // namespace

Routes chatRoutes(ServiceContext& context) {
    ServiceContext* c = &context;
    return {
        {Method::Get, usersPath, true,
         [c](Call& call) {
             return findChatUser(
                 *c, *call.session,
                 formQueryValue(call.request.url(), QString::fromLatin1(emailParameter)));
         }},
        {Method::Post, identityPath, true,
         [c](Call& call) {
             return publishChatIdentity(*c, *call.session, JsonBody::parse(call.request.body()));
         }},
        {Method::Post, contactsPath, true,
         [c](Call& call) {
             return createChatContact(*c, *call.session, JsonBody::parse(call.request.body()));
         }},
        {Method::Get, messagesPath, true, nullptr, BodySize::small,
         [c](RequestCopy request) { return listChatMessages(*c, std::move(request)); },
         LargeStep::chatPage},
        {Method::Post, messagesPath, true, nullptr, BodySize::chatMessage,
         [c](RequestCopy request) { return sendChatMessage(*c, std::move(request)); }},
        {Method::Get, socketPath, false,
         [](Call&) -> Answer {
             throw ApiError(426, "UPGRADE_REQUIRED", "/chat/ws is a WebSocket.");
         }},
    };
}

}  // namespace nimbral::server
