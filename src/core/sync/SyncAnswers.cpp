// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/sync/SyncAnswers.h"

#include "core/json/BulkJsonParser.h"
#include "core/json/JsonFields.h"
#include "core/models/RecordJson.h"
#include "core/sync/ChatProtocol.h"
#include "core/sync/SyncApiException.h"

#include <string>
#include <utility>

namespace nimbral::syncanswers {

Json answerObject(int status, QByteArrayView body) {
    Json object = body.isEmpty() ? Json::object() : BulkJsonParser::parse(body);
    json::requireObject(object, "the sync service's answer");
    if (status >= 200 && status <= 299) {
        return object;
    }
    const auto error = object.find("error");
    const QString code = error != object.end() && error->is_string()
                             ? json::toQString(*error)
                             : QStringLiteral("HTTP_") + QString::number(status);
    std::optional<QString> message;
    if (const Json* text = json::optionalMember(object, "message")) {
        if (!text->is_string()) {
            json::wrongType("message", "text");
        }
        message = json::toQString(*text);
    }
    throw SyncApiException(code, status, std::move(message));
}

std::optional<RemoteVault> remoteVault(int status, QByteArray body) {
    Json answer = answerObject(status, body);
    body = QByteArray();
    const Json* vault = json::optionalObject(answer, "vault");
    if (vault == nullptr) {
        return std::nullopt;
    }
    const qint64 version = json::requiredInteger(*vault, "version");
    const Json& blob = json::requiredMember(*vault, "encryptedBlob");
    if (!blob.is_string()) {
        json::wrongType("encryptedBlob", "text");
    }
    const auto& text = blob.get_ref<const std::string&>();
    Json bundle = BulkJsonParser::parse(QByteArrayView(text.data(), qsizetype(text.size())));
    answer = Json();
    json::requireObject(bundle, "encryptedBlob");
    return RemoteVault{.version = version,
                       .bundle = EncryptedVaultBundle::fromJson(std::move(bundle))};
}

SyncSession session(const Json& answer, qint64 vaultVersion) {
    return SyncSession{
        .userId = json::requiredText(answer, "userId"),
        .deviceId = json::requiredText(answer, "deviceId"),
        .token = json::requiredText(answer, "token"),
        .expiresAt = json::requiredTime(answer, "expiresAt"),
        .vaultVersion = vaultVersion,
    };
}

TrustedDevice trustedDevice(const Json& device, const Clock& clock) {
    json::requireObject(device, "device");
    const char* seenKey = "lastSeenAt";
    if (json::optionalMember(device, seenKey) == nullptr) {
        seenKey = "createdAt";
    }
    return TrustedDevice{
        .id = json::requiredText(device, "id"),
        .name = json::optionalText(device, "name"),
        .current = json::optionalFlag(device, "current", false),
        .revoked = json::optionalMember(device, "revokedAt") != nullptr,
        .serverManaged = true,
        .lastSeenAt = json::optionalMember(device, seenKey) != nullptr
                          ? json::requiredTime(device, seenKey)
                          : clock(),
    };
}

QList<TrustedDevice> devices(const Json& answer, const Clock& clock) {
    QList<TrustedDevice> result;
    if (const Json* array = json::optionalObjectArray(answer, "devices")) {
        for (const Json& device : *array) {
            result.append(trustedDevice(device, clock));
        }
    }
    return result;
}

qint64 revokedCount(const Json& answer) {
    return json::optionalInteger(answer, "revokedCount", 0);
}

std::optional<qint64> latestVersion(const Json& answer) {
    const Json* vault = json::optionalObject(answer, "vault");
    if (vault == nullptr || json::optionalMember(*vault, "version") == nullptr) {
        return std::nullopt;
    }
    return json::requiredInteger(*vault, "version");
}

qint64 uploadedVersion(const Json& answer) {
    return json::requiredInteger(json::requiredObject(answer, "vault"), "version");
}

std::optional<ChatUser> chatUser(const Json& answer) {
    const Json* user = json::optionalObject(answer, chatprotocol::member::user);
    if (user == nullptr) {
        return std::nullopt;
    }
    json::optionalText(*user, chatprotocol::member::email);
    std::optional<QString> publicKey;
    if (json::optionalMember(*user, chatprotocol::member::publicKey) != nullptr) {
        publicKey = json::requiredText(*user, chatprotocol::member::publicKey);
    }
    return ChatUser{.publicKey = std::move(publicKey)};
}

ChatContact chatContact(const Json& contact) {
    using namespace chatprotocol;
    ChatContact result{.id = json::requiredText(contact, member::id)};
    for (const char* key :
         {member::peerUserId, member::peerEmail, member::displayName, member::status}) {
        json::optionalText(contact, key);
    }
    json::requiredTime(contact, member::createdAt);
    json::optionalTime(contact, member::acceptedAt, Timestamp());
    return result;
}

ChatMessage chatMessage(const Json& message) {
    using namespace chatprotocol;
    json::requireObject(message, member::message);
    ChatMessage result{
        .id = json::requiredText(message, member::id),
        .senderUserId = json::requiredText(message, member::senderUserId),
        .encryptedPayload = json::optionalText(message, member::encryptedPayload),
        .clientMessageId = json::optionalText(message, member::clientMessageId),
        .createdAt = json::requiredTime(message, member::createdAt),
    };
    json::requiredText(message, member::contactId);
    json::optionalText(message, member::senderDeviceId);
    json::requiredText(message, member::recipientUserId);
    return result;
}

QList<ChatMessage> chatMessages(const Json& answer) {
    QList<ChatMessage> result;
    if (const Json* array = json::optionalObjectArray(answer, chatprotocol::member::messages)) {
        for (const Json& message : *array) {
            result.append(chatMessage(message));
        }
    }
    return result;
}

}  // namespace nimbral::syncanswers
