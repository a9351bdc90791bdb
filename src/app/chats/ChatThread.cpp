// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/chats/ChatThread.h"

#include "core/json/BulkJsonParser.h"
#include "core/json/JsonFields.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace nimbral {

// Turns a vault entry into a chat that can be shown: fromEntry passes each field with the message
// label through decodeChatMessageField, keeps those that yield a message and sorts them by time. A
// JSON object is read by its keys; other content that is not blank ends in the outer catch and
// becomes a message from "me" without ids or hash. The id and hash sets are built from the
// finished list at each call and leave it unchanged.
DecodedChatMessageField decodeChatMessageField(const VaultCustomField& field,
                                               const Timestamp& entryTime) {
    try {
        const Json value = BulkJsonParser::parse(field.value.toUtf8());
        if (!value.is_object()) {
            // Caught at the end of this same function, so valid JSON that is no object, such as
            // 42, is kept as the plain text "42".
            throw std::invalid_argument("not an object");
        }
        const std::optional<QString> text = json::textIfPresent(value, "text");
        // An object without usable text gives no message at all; its raw JSON is not shown in its
        // place.
        if (!text || text->trimmed().isEmpty()) {
            return {};
        }
        const std::optional<QString> sender = json::textIfPresent(value, "sender");
        const std::optional<QString> sentAt = json::textIfPresent(value, "sentAt");
        const std::optional<QString> serverId = json::textIfPresent(value, "serverMessageId");
        const std::optional<QString> clientId = json::textIfPresent(value, "clientMessageId");
        const std::optional<QString> trust = json::textIfPresent(value, "trust");
        const std::optional<QString> payloadHash = json::textIfPresent(value, "payloadHash");
        Timestamp time = entryTime;
        if (sentAt) {
            // A try block of its own, so that a bad date costs only the time. In the outer catch
            // it would turn the whole JSON into the message's text.
            try {
                time = Timestamp::parse(sentAt->trimmed());
            } catch (const std::exception&) {
                // Not a valid date: the thread's own time stands in.
            }
        }
        return {.message = StoredChatMessage{.sender = sender.value_or(QStringLiteral("me")),
                                             .text = *text,
                                             .sentAt = time,
                                             .serverMessageId = serverId,
                                             .clientMessageId = clientId,
                                             .trust = chatTrustFromText(trust.value_or(QString())),
                                             .payloadHash = payloadHash},
                .messageObject = true};
    } catch (const std::exception&) {
        if (field.value.trimmed().isEmpty()) {
            return {};
        }
        return {.message = StoredChatMessage{
                    .sender = QStringLiteral("me"), .text = field.value, .sentAt = entryTime}};
    }
}

ChatThread ChatThread::fromEntry(VaultEntry entry) {
    ChatThread thread;
    for (const VaultCustomField& field : entry.customFields) {
        if (field.label != QStringView(chatlabels::message)) {
            continue;
        }
        if (std::optional<StoredChatMessage> message =
                decodeChatMessageField(field, entry.updatedAt).message) {
            thread._messages.append(std::move(*message));
        }
    }
    // Stable, because messages without a valid time all carry entry.updatedAt: they compare equal
    // and must keep the order of their fields.
    std::stable_sort(thread._messages.begin(), thread._messages.end(),
                     [](const StoredChatMessage& a, const StoredChatMessage& b) {
                         return a.sentAt.isBefore(b.sentAt);
                     });
    // Moved only now, as the loop above still reads the entry's fields and its updatedAt.
    thread._entry = std::move(entry);
    return thread;
}

QSet<QString> ChatThread::knownMessageIds() const {
    QSet<QString> known;
    for (const StoredChatMessage& message : _messages) {
        // A message adds one id at most: with server id "s1" and client id "c1", only "s1" goes
        // in.
        const std::optional<QString>& id =
            message.serverMessageId ? message.serverMessageId : message.clientMessageId;
        if (id && !id->isEmpty()) {
            known.insert(*id);
        }
    }
    return known;
}

QSet<QString> ChatThread::payloadHashes() const {
    QSet<QString> hashes;
    for (const StoredChatMessage& message : _messages) {
        if (message.payloadHash && !message.payloadHash->isEmpty()) {
            hashes.insert(*message.payloadHash);
        }
    }
    return hashes;
}

}  // namespace nimbral
