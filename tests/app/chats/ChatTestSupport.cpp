#include "ChatTestSupport.h"

#include "app/chats/ChatEntries.h"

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

QCoro::Task<std::optional<ChatContactDraft>> FakeChatDialogs::askContact() {
    ++asked;
    if (answers.isEmpty()) {
        co_return std::nullopt;
    }
    co_return answers.takeFirst();
}

}  // namespace test
}  // namespace nimbral
