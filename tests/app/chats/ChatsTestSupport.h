// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "WorkspaceTestSupport.h"
#include "app/chats/ChatDialogs.h"
#include "app/chats/ChatsPaneState.h"
#include "app/workspace/CopiedValueGuard.h"
#include "app/workspace/VaultWorkspace.h"
#include "support/fakes/FakeChatOperations.h"
#include "support/fakes/FakeClipboard.h"
#include "support/fakes/FakeClock.h"
#include "support/fakes/FakeWorkspaceBackend.h"
#include "support/fakes/FakeWorkspaceDialogs.h"

#include <QList>
#include <QString>

#include <memory>
#include <ostream>

namespace nimbral {

// Readable drafts in failure messages.
inline void PrintTo(const ChatContactDraft& draft, std::ostream* out) {
    *out << "{\"" << draft.name.toStdString() << "\", \"" << draft.email.toStdString() << "\"}";
}

}  // namespace nimbral

namespace nimbral::test {

// A message as a thread stores it; an empty sentAt leaves the member out.
struct ThreadMessage {
    QString sender;
    QString text;
    QString sentAt;
    // The trust mark's text ("verified", "unverified", "unencrypted"); empty: none.
    QString trust = {};
};

// A thread entry of the space "chats": the contact's name and e-mail fields (left out when
// empty), then one message field per message.
VaultEntry chatThread(const QString& id, const QString& name, const QString& email,
                      const char* updatedAt, const QList<ThreadMessage>& messages = {});

// The contact keys of a thread: the pinned one, a changed one waiting, the verified one (each
// left out when empty).
struct ThreadKeys {
    QString pinned;
    QString changed = {};
    QString verified = {};
};
VaultEntry withKeys(VaultEntry thread, const ThreadKeys& keys);

// An open workspace over a scripted core, the chat operations over it, and the pane states made
// for it: what a chats pane runs on, without the sync service.
class ChatsWorld {
public:
    explicit ChatsWorld(const Vault& vault);
    ~ChatsWorld();
    ChatsWorld(const ChatsWorld&) = delete;
    ChatsWorld& operator=(const ChatsWorld&) = delete;

    // A new pane state, as a pane shown at this width makes it.
    std::unique_ptr<ChatsPaneState> newPane(qreal width);
    // The thread as the workspace holds it now.
    VaultEntry thread(const QString& id) const;

    FakeWorkspaceBackend backend;
    FakeWorkspaceDialogs dialogs;
    FakeClipboard clipboardService;
    CopiedValueGuard clipboard{clipboardService, std::chrono::milliseconds(20)};
    FakeClock clock{localTime("2025-03-06T09:00:00")};
    VaultWorkspace workspace;
    FakeChatOperations operations{workspace};
};

}  // namespace nimbral::test
