// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ChatTestSupport.h"

#include "app/chats/ChatEntries.h"

#include <QCryptographicHash>

#include <stdexcept>

namespace nimbral {

void PrintTo(const DecodedChatPayload& payload, std::ostream* out) {
    *out << "{text: \"" << payload.text.toStdString()
         << "\", sentAt: " << (payload.sentAt ? payload.sentAt->toIsoString() : std::string("none"))
         << "}";
}

namespace test {

VaultEntry chatThread(const QString& id, const QString& name, const QString& email,
                      const std::optional<QString>& serverContactId, const Timestamp& updatedAt,
                      const QList<VaultCustomField>& more) {
    QList<VaultCustomField> fields{
        {.id = id + "-name", .label = "chatContactName", .value = name, .secret = false},
        {.id = id + "-email", .label = "chatContactEmail", .value = email, .secret = false},
    };
    if (serverContactId) {
        fields.append({.id = id + "-server-contact",
                       .label = "chatServerContactId",
                       .value = *serverContactId,
                       .secret = false});
    }
    fields.append(more);
    return VaultEntry{.id = id,
                      .space = QStringLiteral("chats"),
                      .title = name,
                      .customFields = fields,
                      .updatedAt = updatedAt};
}

VaultCustomField chatMessageField(const QString& id, const QString& value) {
    return VaultCustomField{.id = id,
                            .label = QString::fromUtf16(chatlabels::message),
                            .value = value,
                            .secret = false};
}

ChatMessage relayed(const QString& id, const QString& payload, const QString& clientMessageId,
                    const QString& sender, const Timestamp& createdAt) {
    return ChatMessage{.id = id,
                       .senderUserId = sender,
                       .encryptedPayload = payload,
                       .clientMessageId = clientMessageId,
                       .createdAt = createdAt};
}

QString fakeAuthenticator(const QByteArray& message, const QString& keyA, const QString& keyB) {
    const QString lower = std::min(keyA, keyB);
    const QString higher = std::max(keyA, keyB);
    return "auth:" + QString::fromLatin1(QCryptographicHash::hash(
                                             message + '|' + lower.toUtf8() + '|' + higher.toUtf8(),
                                             QCryptographicHash::Sha256)
                                             .toHex());
}

namespace {

QString fakePublicKeyOf(const QString& privateKey) {
    if (!privateKey.startsWith("private-")) {
        throw std::invalid_argument("not a private key");
    }
    return "public-" + privateKey.mid(8);
}

}  // namespace

ChatMessageAuth fakeMessageAuth() {
    return ChatMessageAuth{
        .make = [](QByteArray message, QString privateKey,
                   QString peerPublicKey) -> QCoro::Task<QString> {
            co_return fakeAuthenticator(message, fakePublicKeyOf(privateKey), peerPublicKey);
        },
        .check = [](QByteArray message, QString authenticator, QString privateKey,
                    QString peerPublicKey) -> QCoro::Task<bool> {
            co_return authenticator ==
                fakeAuthenticator(message, fakePublicKeyOf(privateKey), peerPublicKey);
        }};
}

QCoro::Task<std::optional<ChatContactDraft>> FakeChatDialogs::askContact() {
    ++asked;
    if (answers.isEmpty()) {
        co_return std::nullopt;
    }
    co_return answers.takeFirst();
}

}  // namespace test
}  // namespace nimbral
