// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/chats/ChatEntries.h"
#include "app/chats/ChatPayloadDecoders.h"
#include "core/crypto/ChatIdentity.h"
#include "core/models/Timestamp.h"
#include "core/models/VaultCustomField.h"
#include "core/models/VaultEntry.h"
#include "core/sync/SyncRecords.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace nimbral {

// What a chat message is on the wire and in the vault: the message fields of a thread, the plain
// payload that is sealed to the contact's key, the envelope around the sealed box, and the
// readers of every payload form that clients send.

// A fetched message together with its decoded payload.
struct ReceivedChatMessage {
    ChatMessage message;
    DecodedChatPayload payload;
    ChatMessageTrust trust = ChatMessageTrust::unmarked;
    // chatPayloadHash of its payload; none leaves the field without one.
    std::optional<QString> payloadHash;
};

// --- Writing -------------------------------------------------------------------------------

// The message id of a message sent from this device: the thread id, "-" and the send time in
// microseconds since the epoch.
QString sentChatMessageId(const QString& threadId, const Timestamp& sentAt);

// The message field of a message sent from this device (its id is sentChatMessageId).
VaultCustomField sentChatMessageField(const QString& threadId, const QString& text,
                                      const Timestamp& sentAt);

// The message field of a message received from the service; `ownUserId` tells the user's own
// messages (sent from another device) from the contact's.
VaultCustomField receivedChatMessageField(const QString& threadId,
                                          const ReceivedChatMessage& received,
                                          const QString& ownUserId);

// {"version":1,"text":…,"sentAt":…}: what is sealed to the contact's key. With a signature its
// members follow ("senderKey", "recipientKey", "auth"); older readers ignore them.
QString chatPlainPayload(const QString& text, const Timestamp& sentAt,
                         const std::optional<ChatPayloadSignature>& signature = std::nullopt);

// The most one message's plain payload (what is sealed) may take, in UTF-8 bytes. The app sends
// none longer and stores none longer that it receives; the service keeps envelopes of about this
// size only (ServerConfig::maxChatMessageBytes), so that no contact can bloat a vault.
inline constexpr qsizetype chatPlaintextMaxBytes = 64 * 1024;

// Whether a message of this text, sent now with a signature, would seal a plain payload longer
// than chatPlaintextMaxBytes.
bool chatTextTooLong(const QString& text, const Timestamp& sentAt);

// What a message's authenticator covers: its text, its "sentAt" text, the sender's and the
// recipient's public keys, each as its UTF-8 length (4 bytes, big-endian) and bytes, after a
// context text, so that no two different messages give the same bytes.
QByteArray chatAuthenticatedBytes(const QString& text, const QString& sentAtText,
                                  const QString& senderKey, const QString& recipientKey);

// SHA-256 (hex) of what a payload carries: the trimmed ciphertext of an envelope, else the whole
// payload. The same ciphertext listed again under another id, in another envelope or another
// thread gives the same hash.
QString chatPayloadHash(const QString& payload);

// {"version":2,"alg":"x25519-sealed-box","ciphertext":…}: what the service relays.
QString chatEnvelope(const QString& ciphertext);

// --- Reading -------------------------------------------------------------------------------

// The decoders of each payload form are in ChatPayloadDecoders.h.

// Opens a sealed box (Base64) with the user's private key (Base64), giving the plain text; fails
// when the box does not open.
using ChatPayloadOpener =
    std::function<QCoro::Task<QString>(QString sealedPayload, QString privateKey)>;

// Decodes a payload from the service: an envelope is opened with the identity's private key
// (none without an identity; a box that does not open fails), anything else goes to the legacy
// reader.
QCoro::Task<std::optional<DecodedChatPayload>> decodeRemoteChatPayload(
    QString payload, std::optional<ChatIdentity> identity, ChatPayloadOpener open);

// --- De-duplication ------------------------------------------------------------------------

// The ids a thread already holds: each message's server id, or its client id when it has no
// server id. Empty ids count as none.
QSet<QString> knownChatMessageIds(const VaultEntry& thread);

// Whether a fetched message is among the known ids, by its own id or its client id.
bool isKnownChatMessage(const QSet<QString>& known, const ChatMessage& message);

// The thread with the received messages it does not hold yet appended in the given order (a
// message listed twice is appended once), and how many were appended.
std::pair<VaultEntry, int> appendReceivedChatMessages(VaultEntry thread,
                                                      const QList<ReceivedChatMessage>& received,
                                                      const QString& ownUserId);

}  // namespace nimbral
