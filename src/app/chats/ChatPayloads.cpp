// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/chats/ChatPayloads.h"

#include "app/chats/ChatEntries.h"
#include "app/chats/ChatThread.h"
#include "core/json/CompactJsonWriter.h"

#include <QCryptographicHash>

namespace nimbral {

namespace {

constexpr const char* sealedBoxAlgorithm = "x25519-sealed-box";

struct MessageValue {
    QString sender;
    QString text;
    QString sentAt;
    std::optional<QString> serverMessageId;
    QString clientMessageId;
    ChatMessageTrust trust = ChatMessageTrust::unmarked;
    std::optional<QString> payloadHash;
};

QString messageValueText(const MessageValue& value) {
    QByteArray out;
    CompactJsonWriter writer(out);
    writer.beginObject();
    writer.key("sender");
    writer.text(value.sender);
    writer.key("text");
    writer.text(value.text);
    writer.key("sentAt");
    writer.text(value.sentAt);
    if (value.serverMessageId) {
        writer.key("serverMessageId");
        writer.text(*value.serverMessageId);
    }
    writer.key("clientMessageId");
    writer.text(value.clientMessageId);
    // After the members older readers know, which ignore these.
    if (value.trust != ChatMessageTrust::unmarked) {
        writer.key("trust");
        writer.text(chatTrustText(value.trust));
    }
    if (value.payloadHash) {
        writer.key("payloadHash");
        writer.text(*value.payloadHash);
    }
    writer.endObject();
    return QString::fromUtf8(out);
}

}  // namespace

// --- Writing -------------------------------------------------------------------------------

QString sentChatMessageId(const QString& threadId, const Timestamp& sentAt) {
    return threadId + QLatin1Char('-') + QString::number(sentAt.microsecondsSinceEpoch());
}

VaultCustomField sentChatMessageField(const QString& threadId, const QString& text,
                                      const Timestamp& sentAt) {
    const QString id = sentChatMessageId(threadId, sentAt);
    return VaultCustomField{.id = id,
                            .label = QString::fromUtf16(chatlabels::message),
                            .value = messageValueText(MessageValue{.sender = QStringLiteral("me"),
                                                                   .text = text,
                                                                   .sentAt = sentAt.toString(),
                                                                   .clientMessageId = id}),
                            .secret = false};
}

VaultCustomField receivedChatMessageField(const QString& threadId,
                                          const ReceivedChatMessage& received,
                                          const QString& ownUserId) {
    const ChatMessage& message = received.message;
    const Timestamp sentAt = received.payload.sentAt.value_or(message.createdAt);
    const MessageValue value{
        .sender = message.senderUserId == ownUserId ? QStringLiteral("me") : QStringLiteral("peer"),
        .text = received.payload.text,
        .sentAt = sentAt.toString(),
        .serverMessageId = message.id,
        .clientMessageId = message.clientMessageId,
        .trust = received.trust,
        .payloadHash = received.payloadHash};
    return VaultCustomField{.id = threadId + QStringLiteral("-server-") + message.id,
                            .label = QString::fromUtf16(chatlabels::message),
                            .value = messageValueText(value),
                            .secret = false};
}

QString chatPlainPayload(const QString& text, const Timestamp& sentAt,
                         const std::optional<ChatPayloadSignature>& signature) {
    QByteArray out;
    CompactJsonWriter writer(out);
    writer.beginObject();
    writer.key("version");
    writer.integer(1);
    writer.key("text");
    writer.text(text);
    writer.key("sentAt");
    writer.text(sentAt.toString());
    if (signature) {
        writer.key("senderKey");
        writer.text(signature->senderKey);
        writer.key("recipientKey");
        writer.text(signature->recipientKey);
        writer.key("auth");
        writer.text(signature->authenticator);
    }
    writer.endObject();
    return QString::fromUtf8(out);
}

bool chatTextTooLong(const QString& text, const Timestamp& sentAt) {
    // Keys and authenticators are 32 bytes in Base64: 44 characters each.
    const QString base64Of32(44, QLatin1Char('A'));
    const ChatPayloadSignature longest{.senderKey = base64Of32,
                                       .recipientKey = base64Of32,
                                       .authenticator = base64Of32,
                                       .sentAtText = sentAt.toString()};
    return chatPlainPayload(text.trimmed(), sentAt, longest).toUtf8().size() >
           chatPlaintextMaxBytes;
}

QByteArray chatAuthenticatedBytes(const QString& text, const QString& sentAtText,
                                  const QString& senderKey, const QString& recipientKey) {
    QByteArray bytes("qb.chat.message.v1");
    bytes.append('\0');
    for (const QString* part : {&text, &sentAtText, &senderKey, &recipientKey}) {
        const QByteArray utf8 = part->toUtf8();
        const auto size = static_cast<quint32>(utf8.size());
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.append(static_cast<char>((size >> shift) & 0xFF));
        }
        bytes.append(utf8);
    }
    return bytes;
}

QString chatPayloadHash(const QString& payload) {
    const QString carried = _decodeEncryptedChatEnvelope(payload).value_or(payload);
    return QString::fromLatin1(
        QCryptographicHash::hash(carried.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString chatEnvelope(const QString& ciphertext) {
    QByteArray out;
    CompactJsonWriter writer(out);
    writer.beginObject();
    writer.key("version");
    writer.integer(2);
    writer.key("alg");
    writer.text(QString::fromLatin1(sealedBoxAlgorithm));
    writer.key("ciphertext");
    writer.text(ciphertext);
    writer.endObject();
    return QString::fromUtf8(out);
}

// --- Reading -------------------------------------------------------------------------------

QCoro::Task<std::optional<DecodedChatPayload>> decodeRemoteChatPayload(
    QString payload, std::optional<ChatIdentity> identity, ChatPayloadOpener open) {
    const std::optional<QString> ciphertext = _decodeEncryptedChatEnvelope(payload);
    if (!ciphertext) {
        co_return _decodeLegacyChatPayload(payload);
    }
    if (!identity) {
        co_return std::nullopt;
    }
    QCoro::Task<QString> opening = open(*ciphertext, identity->privateKey);
    const QString plain = co_await std::move(opening);
    co_return _decodePlainChatPayload(plain);
}

// --- De-duplication ------------------------------------------------------------------------

QSet<QString> knownChatMessageIds(const VaultEntry& thread) {
    return ChatThread::fromEntry(thread).knownMessageIds();
}

bool isKnownChatMessage(const QSet<QString>& known, const ChatMessage& message) {
    return known.contains(message.id) ||
           (!message.clientMessageId.isEmpty() && known.contains(message.clientMessageId));
}

std::pair<VaultEntry, int> appendReceivedChatMessages(VaultEntry thread,
                                                      const QList<ReceivedChatMessage>& received,
                                                      const QString& ownUserId) {
    QSet<QString> known = knownChatMessageIds(thread);
    int appended = 0;
    for (const ReceivedChatMessage& message : received) {
        if (isKnownChatMessage(known, message.message)) {
            continue;
        }
        thread.customFields.append(receivedChatMessageField(thread.id, message, ownUserId));
        if (!message.message.id.isEmpty()) {
            known.insert(message.message.id);
        }
        ++appended;
    }
    return {std::move(thread), appended};
}

}  // namespace nimbral
