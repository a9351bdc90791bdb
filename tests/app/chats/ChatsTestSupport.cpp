// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ChatsTestSupport.h"

#include "app/chats/ChatEntries.h"
#include "core/json/Json.h"

#include <QCoreApplication>

namespace nimbral::test {

VaultEntry chatThread(const QString& id, const QString& name, const QString& email,
                      const char* updatedAt, const QList<ThreadMessage>& messages) {
    QList<VaultCustomField> fields;
    const auto add = [&](const char16_t* label, const QString& value) {
        fields.append({.id = QStringLiteral("%1-%2").arg(id).arg(fields.size()),
                       .label = QString::fromUtf16(label),
                       .value = value,
                       .secret = false});
    };
    if (!name.isEmpty()) {
        add(chatlabels::contactName, name);
    }
    if (!email.isEmpty()) {
        add(chatlabels::contactEmail, email);
    }
    for (const ThreadMessage& message : messages) {
        Json value{{"sender", message.sender.toStdString()}, {"text", message.text.toStdString()}};
        if (!message.sentAt.isEmpty()) {
            value["sentAt"] = message.sentAt.toStdString();
        }
        if (!message.trust.isEmpty()) {
            value["trust"] = message.trust.toStdString();
        }
        add(chatlabels::message, QString::fromStdString(value.dump()));
    }
    return VaultEntry{.id = id,
                      .space = QStringLiteral("chats"),
                      .title = name.isEmpty() ? email : name,
                      .customFields = fields,
                      .updatedAt = localTime(updatedAt)};
}

VaultEntry withKeys(VaultEntry thread, const ThreadKeys& keys) {
    const auto set = [&](const char16_t* label, const char* suffix, const QString& value) {
        if (!value.isEmpty()) {
            thread =
                withChatContactField(std::move(thread), label, QString::fromLatin1(suffix), value);
        }
    };
    set(chatlabels::contactPublicKey, "-contact-key", keys.pinned);
    set(chatlabels::contactNewPublicKey, "-contact-new-key", keys.changed);
    set(chatlabels::contactVerifiedKey, "-contact-verified-key", keys.verified);
    return thread;
}

ChatsWorld::ChatsWorld(const Vault& vault)
    : workspace(vault, VaultWorkspaceServices{
                           .backend = backend,
                           .dialogs = dialogs,
                           .clipboard = clipboard,
                           .lock = [] {},
                           .durations = {},
                           .now = [this] { return clock(); },
                       }) {}

ChatsWorld::~ChatsWorld() {
    // Refreshes and saves still held end now, so that no coroutine is left waiting.
    operations.releaseAll();
    workspace.end();
    backend.releaseAll();
}

std::unique_ptr<ChatsPaneState> ChatsWorld::newPane(qreal width) {
    auto pane = std::make_unique<ChatsPaneState>(operations, workspace);
    pane->setPaneWidth(width);
    return pane;
}

VaultEntry ChatsWorld::thread(const QString& id) const {
    return workspace.findEntry(id).value();
}

}  // namespace nimbral::test
