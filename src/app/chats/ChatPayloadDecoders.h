// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/models/Timestamp.h"

#include <QString>

#include <optional>

namespace nimbral {

// The readers of every payload form that chat clients send. They read text from the service, so
// they stand apart from the chat screens and link only the core's JSON and records.

// Who a payload says it is from and for, and the authenticator over that and its text and time:
// optional members of the plain payload that older readers ignore. A member that is absent or
// not text reads as "", which no authenticator matches.
struct ChatPayloadSignature {
    QString senderKey;
    QString recipientKey;
    QString authenticator;
    // The payload's "sentAt" exactly as sent, since the authenticator covers that text.
    QString sentAtText;

    bool operator==(const ChatPayloadSignature&) const = default;
};

// A payload from the service, decoded.
struct DecodedChatPayload {
    QString text;
    std::optional<Timestamp> sentAt;
    // None when the payload carries none of the signature's members (older clients).
    std::optional<ChatPayloadSignature> signature;

    bool operator==(const DecodedChatPayload&) const = default;
};

// The trimmed ciphertext when the text is a version-2 sealed-box envelope; none for anything else.
std::optional<QString> _decodeEncryptedChatEnvelope(const QString& text);

// A plain payload object's text (untrimmed) and time; text that is not such an object counts as
// the message text itself, trimmed. None when there is no text.
std::optional<DecodedChatPayload> _decodePlainChatPayload(const QString& text);

// What older clients sent unencrypted: a plain payload, the Base64 of one, or bare text.
std::optional<DecodedChatPayload> _decodeLegacyChatPayload(const QString& text);

}  // namespace nimbral
