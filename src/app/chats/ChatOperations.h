// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/models/VaultEntry.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

namespace nimbral {

// The chat operations of the open vault that the chat screens call (ChatState implements them
// over the workspace, the sync service and the vault core). Every operation reports its own
// failures; none throws. The threads change whenever the workspace's vault does
// (VaultWorkspace::vaultChanged).
class ChatOperations {
public:
    virtual ~ChatOperations() = default;

    // The open vault's threads, newest first.
    virtual QList<VaultEntry> _chatThreads() const = 0;
    // Asks for a contact (the contact dialog) and creates its thread.
    virtual QCoro::Task<> _addChatContact() = 0;
    // Stores the message in the thread first, then sends it through the service when the thread
    // has a contact there. Ignores a text that is blank after trimming.
    virtual QCoro::Task<> _sendChatMessage(VaultEntry thread, QString text) = 0;
    // Fetches the thread's new messages from the service; silent: no messages shown.
    virtual QCoro::Task<> _refreshChatMessages(VaultEntry thread, bool silent) = 0;
    // Removes the thread from the vault at once; nothing is sent to the service.
    virtual void _deleteChatThread(const VaultEntry& thread) = 0;
    // The thread's changed contact key becomes its pinned key, not verified; sending resumes.
    // Nothing happens without a changed key.
    virtual void _acceptChatContactKey(const VaultEntry& thread) = 0;
    // Marks the pinned contact key compared by the user (or no longer); nothing without a key.
    virtual void _markChatContactVerified(const VaultEntry& thread, bool verified) = 0;

protected:
    ChatOperations() = default;
    ChatOperations(const ChatOperations&) = default;
    ChatOperations& operator=(const ChatOperations&) = default;
};

}  // namespace nimbral
