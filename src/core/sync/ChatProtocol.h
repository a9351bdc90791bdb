// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <optional>
#include <string_view>

// What the app and nimbral-sync say to each other about chats, written once for both sides: the
// paths, the members of requests and answers, and the error codes. Only a header: the service
// links no part of the client.
namespace nimbral::chatprotocol {

// --- Paths -------------------------------------------------------------------------------------

inline constexpr const char* usersPath = "/chat/users";
inline constexpr const char* identityPath = "/chat/identity";
inline constexpr const char* contactsPath = "/chat/contacts";
inline constexpr const char* messagesPath = "/chat/messages";
// The live socket; its one query parameter is the session token.
inline constexpr const char* socketPath = "/chat/ws";

// --- Query parameters ----------------------------------------------------------------------------

inline constexpr const char* emailParameter = "email";
inline constexpr const char* contactIdParameter = "contactId";
// A message id of an earlier page of GET /chat/messages: the page before that message.
inline constexpr const char* beforeParameter = "before";
inline constexpr const char* tokenParameter = "token";

// --- Members -------------------------------------------------------------------------------------

namespace member {
// Of the answers' top level.
inline constexpr const char* user = "user";
inline constexpr const char* contact = "contact";
inline constexpr const char* message = "message";
inline constexpr const char* messages = "messages";
// Of a user, a contact and the requests that make them.
inline constexpr const char* email = "email";
inline constexpr const char* publicKey = "publicKey";
inline constexpr const char* displayName = "displayName";
inline constexpr const char* peerUserId = "peerUserId";
inline constexpr const char* peerEmail = "peerEmail";
inline constexpr const char* status = "status";
inline constexpr const char* acceptedAt = "acceptedAt";
// Of a message and the request that sends one.
inline constexpr const char* id = "id";
inline constexpr const char* contactId = "contactId";
inline constexpr const char* senderUserId = "senderUserId";
inline constexpr const char* senderDeviceId = "senderDeviceId";
inline constexpr const char* recipientUserId = "recipientUserId";
inline constexpr const char* encryptedPayload = "encryptedPayload";
inline constexpr const char* clientMessageId = "clientMessageId";
inline constexpr const char* createdAt = "createdAt";
// Of a socket's notification.
inline constexpr const char* type = "type";
}  // namespace member

// The notification's type: a message arrived for the socket's user.
inline constexpr const char* chatMessageType = "chat_message";

// --- Error codes ---------------------------------------------------------------------------------

enum class ChatError {
    // POST /chat/contacts: no account has the e-mail address (404).
    userNotFound,
    // POST /chat/contacts: the address is the caller's own (400).
    invalidContact,
    // POST /chat/identity: not the Base64 of a 32-byte X25519 key (400).
    invalidPublicKey,
    // The contact does not exist or the caller is not one of its two users (404).
    contactNotFound,
    // The peer has not added the sender back, and the few messages kept meanwhile are kept (403).
    contactPendingFull,
    // The encryptedPayload is longer than the service keeps (413).
    messageTooLarge,
    // The service keeps no more of the account's messages for now (403).
    quotaExceeded,
};

constexpr const char* errorCode(ChatError error) {
    switch (error) {
        case ChatError::userNotFound:
            return "USER_NOT_FOUND";
        case ChatError::invalidContact:
            return "INVALID_CONTACT";
        case ChatError::invalidPublicKey:
            return "INVALID_PUBLIC_KEY";
        case ChatError::contactNotFound:
            return "CONTACT_NOT_FOUND";
        case ChatError::contactPendingFull:
            return "CONTACT_PENDING_FULL";
        case ChatError::messageTooLarge:
            return "CHAT_MESSAGE_TOO_LARGE";
        case ChatError::quotaExceeded:
            return "CHAT_QUOTA_EXCEEDED";
    }
    return "";
}

// The chat error of a service's code; none for any other code.
constexpr std::optional<ChatError> chatErrorOf(std::string_view code) {
    for (const ChatError error :
         {ChatError::userNotFound, ChatError::invalidContact, ChatError::invalidPublicKey,
          ChatError::contactNotFound, ChatError::contactPendingFull, ChatError::messageTooLarge,
          ChatError::quotaExceeded}) {
        if (code == errorCode(error)) {
            return error;
        }
    }
    return std::nullopt;
}

}  // namespace nimbral::chatprotocol
