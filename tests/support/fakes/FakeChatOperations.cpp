// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/fakes/FakeChatOperations.h"

#include "app/chats/ChatEntries.h"
#include "app/workspace/VaultWorkspace.h"
#include "support/fakes/HeldCalls.h"

#include "core/json/Json.h"

#include <QCoro/QCoroSignal>

#include <stdexcept>

namespace nimbral::test {

FakeChatOperations::FakeChatOperations(VaultWorkspace& workspace) : _workspace(workspace) {}

void FakeChatOperations::releaseAll() {
    releaseHeldCalls(holdRefreshes, waiting, [this] { release(); });
}

QList<VaultEntry> FakeChatOperations::_chatThreads() const {
    return nimbral::_chatThreads(_workspace.vault().entries);
}

QCoro::Task<> FakeChatOperations::_addChatContact() {
    calls.append(QStringLiteral("add"));
    co_return;
}

QCoro::Task<> FakeChatOperations::_sendChatMessage(VaultEntry thread, QString text) {
    calls.append(QStringLiteral("send:%1:%2").arg(thread.id, text));
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        co_return;
    }
    const std::optional<VaultEntry> current = _workspace.findEntry(thread.id);
    if (!current) {
        co_return;
    }
    const Json message{
        {"sender", "me"}, {"text", trimmed.toStdString()}, {"sentAt", now().toIsoString()}};
    QList<VaultCustomField> fields = current->customFields;
    fields.append({.id = QStringLiteral("%1-message-%2").arg(thread.id).arg(fields.size()),
                   .label = QString::fromUtf16(chatlabels::message),
                   .value = QString::fromStdString(message.dump()),
                   .secret = false});
    _workspace._saveEntry(current->copyWith(fields));
}

QCoro::Task<> FakeChatOperations::_refreshChatMessages(VaultEntry thread, bool silent) {
    calls.append(QStringLiteral("refresh:%1:%2").arg(thread.id, silent ? "silent" : "shown"));
    if (holdRefreshes) {
        ++waiting;
        auto released = qCoro(this, &FakeChatOperations::released);
        co_await std::move(released);
        --waiting;
    }
    if (refreshFailures > 0) {
        --refreshFailures;
        throw std::runtime_error("refresh failed");
    }
}

void FakeChatOperations::_deleteChatThread(const VaultEntry& thread) {
    calls.append(QStringLiteral("delete:%1").arg(thread.id));
    _workspace._deleteEntry(thread);
}

void FakeChatOperations::_acceptChatContactKey(const VaultEntry& thread) {
    calls.append(QStringLiteral("accept:%1").arg(thread.id));
    const std::optional<QString> changed = _chatChangedKey(thread);
    if (!changed) {
        return;
    }
    VaultEntry updated = withChatContactField(thread, chatlabels::contactPublicKey,
                                              QStringLiteral("-contact-key"), changed);
    updated = withChatContactField(std::move(updated), chatlabels::contactNewPublicKey,
                                   QStringLiteral("-contact-new-key"), std::nullopt);
    updated = withChatContactField(std::move(updated), chatlabels::contactVerifiedKey,
                                   QStringLiteral("-contact-verified-key"), std::nullopt);
    _workspace._saveEntry(updated);
}

void FakeChatOperations::_markChatContactVerified(const VaultEntry& thread, bool verified) {
    calls.append(QStringLiteral("verified:%1:%2").arg(thread.id, verified ? "true" : "false"));
    _workspace._saveEntry(withChatContactField(thread, chatlabels::contactVerifiedKey,
                                               QStringLiteral("-contact-verified-key"),
                                               verified ? _chatPinnedKey(thread) : std::nullopt));
}

}  // namespace nimbral::test
