// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/chats/ChatOperations.h"

#include <QObject>
#include <QStringList>

#include <functional>

namespace nimbral {
class VaultWorkspace;
}

namespace nimbral::test {

// The chat operations over a real workspace, without a sync service: the threads are the
// workspace's, a deletion removes the entry, and a sent text is stored in its thread as the
// user's own message (trimmed; a blank one is ignored). Every call is recorded in order:
// "add", "send:<thread id>:<text as given>", "refresh:<thread id>:<silent>",
// "delete:<thread id>", "accept:<thread id>", "verified:<thread id>:<true|false>". An accept
// makes the changed contact key the pinned one and drops the verified mark; a mark keeps the
// pinned key as the verified one or removes it. While `holdRefreshes` is set a refresh waits for
// release(); the next `refreshFailures` refreshes throw.
class FakeChatOperations : public QObject, public ChatOperations {
    Q_OBJECT

public:
    explicit FakeChatOperations(VaultWorkspace& workspace);

    QStringList calls;
    bool holdRefreshes = false;
    int waiting = 0;
    int refreshFailures = 0;
    // The send time stored with a sent message.
    std::function<Timestamp()> now = [] { return Timestamp::nowUtc(); };

    void release() { Q_EMIT released(); }
    // Stops holding and lets every held refresh finish.
    void releaseAll();

    QList<VaultEntry> _chatThreads() const override;
    QCoro::Task<> _addChatContact() override;
    QCoro::Task<> _sendChatMessage(VaultEntry thread, QString text) override;
    QCoro::Task<> _refreshChatMessages(VaultEntry thread, bool silent) override;
    void _deleteChatThread(const VaultEntry& thread) override;
    void _acceptChatContactKey(const VaultEntry& thread) override;
    void _markChatContactVerified(const VaultEntry& thread, bool verified) override;

Q_SIGNALS:
    void released();

private:
    VaultWorkspace& _workspace;
};

}  // namespace nimbral::test
