// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/chats/ChatsPaneState.h"

#include "app/chats/ChatEntries.h"
#include "app/chats/ChatOperations.h"
#include "app/chats/ChatPayloads.h"
#include "app/chats/ChatSafetyNumber.h"
#include "app/common/DetachedTask.h"
#include "app/sync/ChatIdentityEntry.h"
#include "app/workspace/VaultWorkspace.h"

#include <QPointer>

#include <algorithm>

namespace nimbral {

std::optional<VaultEntry> selectedChatThread(const QList<VaultEntry>& threads,
                                             const std::optional<QString>& selectedId,
                                             bool fallback) {
    if (threads.isEmpty()) {
        return std::nullopt;
    }
    if (selectedId) {
        const auto found = std::find_if(threads.cbegin(), threads.cend(),
                                        [&](const VaultEntry& t) { return t.id == *selectedId; });
        if (found != threads.cend()) {
            return *found;
        }
    }
    return fallback ? std::optional<VaultEntry>(threads.first()) : std::nullopt;
}

ChatsPaneState::ChatsPaneState(ChatOperations& operations, VaultWorkspace& workspace,
                               QObject* parent)
    : QObject(parent), _operations(operations), _workspace(workspace) {
    connect(&workspace, &VaultWorkspace::vaultChanged, this, &ChatsPaneState::reload);
    connect(&_composer, &ComposerState::sendRequested, this, &ChatsPaneState::_send);
    reload();
}

ChatsPaneState::~ChatsPaneState() = default;

void ChatsPaneState::setPaneWidth(qreal width) {
    if (width == _paneWidth) {
        return;
    }
    const bool wasWide = wide();
    _paneWidth = width;
    if (wide() != wasWide) {
        update(true);
    } else {
        Q_EMIT layoutChanged();
    }
}

QString ChatsPaneState::contactName() const {
    return _shown ? _shown->contactName() : QString();
}

QString ChatsPaneState::contactEmail() const {
    return _shown ? _shown->contactEmail() : QString();
}

void ChatsPaneState::selectThread(const QString& threadId) {
    if (const std::optional<VaultEntry> thread = findThread(threadId)) {
        _selectThread(*thread);
    }
}

void ChatsPaneState::back() {
    _selectedId.reset();
    update();
}

void ChatsPaneState::refreshSelectedThread() {
    detach(_refreshSelectedThread());
}

void ChatsPaneState::addContact() {
    detach(_operations._addChatContact());
}

void ChatsPaneState::deleteThread(const QString& threadId) {
    if (const std::optional<VaultEntry> thread = findThread(threadId)) {
        _operations._deleteChatThread(*thread);
    }
}

void ChatsPaneState::acceptNewKey() {
    if (_shown) {
        _operations._acceptChatContactKey(_shown->toEntry());
    }
}

void ChatsPaneState::setKeyVerified(bool verified) {
    if (_shown) {
        _operations._markChatContactVerified(_shown->toEntry(), verified);
    }
}

QStringList ChatsPaneState::safetyGroups() const {
    return safetyNumber().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString ChatsPaneState::sendBlockedText() const {
    return keyChanged() ? QString::fromUtf16(sendBlocked) : QString();
}

ChatsPaneState::Keys ChatsPaneState::keysOf(const std::optional<VaultEntry>& thread) const {
    if (!thread) {
        return {};
    }
    Keys keys{.changed = _chatChangedKey(*thread), .verified = _chatKeyVerified(*thread)};
    const std::optional<ChatIdentity> own = _chatIdentityFromEntries(_workspace.vault().entries);
    if (own) {
        if (const std::optional<QString> pinned = _chatPinnedKey(*thread)) {
            keys.oldNumber = chatSafetyNumber(own->publicKey, *pinned);
        }
        if (keys.changed) {
            keys.newNumber = chatSafetyNumber(own->publicKey, *keys.changed);
        }
    }
    return keys;
}

void ChatsPaneState::_selectThread(const VaultEntry& thread) {
    _selectedId = thread.id;
    update();
}

std::optional<VaultEntry> ChatsPaneState::_selectedThread(bool fallback) const {
    return selectedChatThread(_threads, _selectedId, fallback);
}

void ChatsPaneState::_send() {
    const std::optional<VaultEntry> thread = _selectedThread(true);
    // A message sealed now would wait unsent anyway: the text stays in the composer instead.
    if (!thread || _chatChangedKey(*thread)) {
        return;
    }
    const QString text = _composer.text();
    // A text too long to send stays in the composer to be shortened; the operation says why.
    if (!chatTextTooLong(text, Timestamp::nowLocal())) {
        _composer.clear();
    }
    // The operation trims the text and ignores a blank one.
    detach(_operations._sendChatMessage(*thread, text));
}

QCoro::Task<> ChatsPaneState::_refreshSelectedThread() {
    if (_refreshing) {
        co_return;
    }
    const std::optional<VaultEntry> thread = _selectedThread(true);
    if (!thread) {
        co_return;
    }
    QPointer<ChatsPaneState> self(this);
    _refreshing = true;
    try {
        // Not silent: the refresh shows its own messages.
        QCoro::Task<> refresh = _operations._refreshChatMessages(*thread, false);
        co_await std::move(refresh);
    } catch (...) {
        // The operations report their own failures; the flag must clear all the same.
    }
    if (self) {
        _refreshing = false;
    }
}

std::optional<VaultEntry> ChatsPaneState::findThread(const QString& threadId) const {
    const auto found = std::find_if(_threads.cbegin(), _threads.cend(),
                                    [&](const VaultEntry& t) { return t.id == threadId; });
    return found != _threads.cend() ? std::optional<VaultEntry>(*found) : std::nullopt;
}

void ChatsPaneState::reload() {
    _threads = _operations._chatThreads();
    update();
}

void ChatsPaneState::update(bool layoutChanges) {
    const std::optional<VaultEntry> shown = _selectedThread(wide());
    layoutChanges = layoutChanges || shown.has_value() != _shown.has_value();
    const bool headerChanges =
        shown.has_value() != _shown.has_value() ||
        (shown && (shown->id != _shown->id() || _chatContactName(*shown) != contactName() ||
                   _chatContactEmail(*shown) != contactEmail()));
    if (!shown) {
        _shown.reset();
    } else if (!_shown || !(_shown->toEntry() == *shown)) {
        _shown = ChatThread::fromEntry(*shown);
    }
    Keys keys = keysOf(shown);
    const bool keysChange = keys != _keys;
    _keys = std::move(keys);
    _threadList.setThreads(_threads, shownThreadId());
    _messageList.setMessages(shownThreadId(),
                             _shown ? _shown->messages() : QList<StoredChatMessage>());
    if (headerChanges) {
        Q_EMIT shownThreadChanged();
    }
    if (keysChange) {
        Q_EMIT keysChanged();
    }
    if (layoutChanges) {
        Q_EMIT layoutChanged();
    }
}

}  // namespace nimbral
