// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/chats/ChatDialogs.h"
#include "app/chats/ChatMessageAuth.h"
#include "app/chats/ChatPayloads.h"
#include "core/models/VaultEntry.h"

#include <QList>
#include <QString>

#include <optional>
#include <ostream>

namespace nimbral {

// Readable payloads in failure messages.
void PrintTo(const DecodedChatPayload& payload, std::ostream* out);

namespace test {

// A thread entry of the space "chats" with its contact fields (the server contact only when
// given), then the given fields.
VaultEntry chatThread(const QString& id, const QString& name, const QString& email,
                      const std::optional<QString>& serverContactId, const Timestamp& updatedAt,
                      const QList<VaultCustomField>& more = {});

// A field labelled "chatMessage" holding the value as it is.
VaultCustomField chatMessageField(const QString& id, const QString& value);

// A relayed message as the service lists it.
ChatMessage relayed(const QString& id, const QString& payload, const QString& clientMessageId = {},
                    const QString& sender = QStringLiteral("peer-user"),
                    const Timestamp& createdAt = Timestamp::fromMicrosecondsSinceEpoch(0, true));

// Authenticators for the fake core's keys ("private-X" belongs to "public-X"): the SHA-256 of
// the message and the pair's two public keys sorted, so that either side of the pair gets the
// same tag and nobody else does. A key of another form fails, as a malformed one would.
ChatMessageAuth fakeMessageAuth();
// The fake authenticator of the message between the two public keys.
QString fakeAuthenticator(const QByteArray& message, const QString& keyA, const QString& keyB);

// The contact dialog, answered from a queue (closed when the queue is empty).
class FakeChatDialogs : public ChatDialogs {
public:
    QList<std::optional<ChatContactDraft>> answers;
    int asked = 0;

    QCoro::Task<std::optional<ChatContactDraft>> askContact() override;
};

}  // namespace test
}  // namespace nimbral
