// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ChatTestSupport.h"
#include "WorkspaceTestSupport.h"
#include "app/chats/ChatEntries.h"
#include "app/chats/ChatState.h"
#include "app/sync/SyncState.h"
#include "core/sync/SyncEndpoint.h"
#include "support/fakes/FakeSyncApi.h"
#include "support/fakes/FakeSyncBackend.h"
#include "support/fakes/FakeSyncDialogs.h"

#include <memory>

namespace nimbral::test {

// The chat flows over a workspace with a scripted core, a scripted sync service and core, and a
// scripted contact dialog. The chat clock advances a minute per reading.
class ChatStateTest : public WorkspaceTest {
protected:
    // chatDurations(), unless a test shortens the socket's ping before it opens the chats.
    AppDurations chatDurationsUsed = chatDurations();

    static AppDurations chatDurations() {
        AppDurations d = durations(std::chrono::milliseconds(5));
        d.snackDuration = std::chrono::milliseconds(1);
        d.chatSocketReconnect = std::chrono::milliseconds(15);
        d.chatSocketPing = std::chrono::hours(1);
        d.chatSocketPongTimeout = std::chrono::hours(1);
        d.firstSyncDelay = std::chrono::hours(1);
        d.periodicCloudCheck = std::chrono::hours(1);
        d.autoUploadDelay = std::chrono::hours(1);
        return d;
    }

    // Opens the vault with the chat flows beside it; without services every thread is local.
    void openChats(const Vault& vault, bool withAccount = true, bool withServices = true) {
        open(vault, chatDurationsUsed);
        if (withAccount) {
            core.account = SyncAccount{.email = "me@example.com", .session = api.session};
        }
        services = std::make_unique<SyncServices>(SyncServices{.api = api,
                                                               .backend = core,
                                                               .chatBackend = core,
                                                               .dialogs = syncDialogs,
                                                               .endpoint = endpoint,
                                                               .durations = chatDurationsUsed});
        const SyncServices* given = withServices ? services.get() : nullptr;
        sync = std::make_unique<SyncState>(*workspace, given);
        chats = std::make_unique<ChatState>(*workspace, *sync, given, contactDialog,
                                            chatDurationsUsed, [this] { return chatClock(); });
        chats->setMessageAuth(fakeMessageAuth());
    }

    // Held requests are let go while `chats` still exists, so their refreshes can finish. Then
    // `chats` goes before `sync`, which it was built on.
    void TearDown() override {
        api.holdChatMessages = false;
        while (api.waitingChatMessages > 0) {
            api.releaseChatMessages();
            QCoreApplication::processEvents();
        }
        chats.reset();
        sync.reset();
        WorkspaceTest::TearDown();
    }

    void run(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

    // The messages shown so far.
    QStringList snacks() const {
        QStringList shown;
        for (const QString& event : log) {
            // The prefix is six characters long, so "snack:Saved" gives "Saved".
            if (event.startsWith("snack:")) {
                shown.append(event.mid(6));
            }
        }
        return shown;
    }
    // Waits until the queue has shown every message (they follow each other quickly).
    QStringList allSnacks() {
        eventually([this] { return workspace->snacks()->waiting() == 0; });
        return snacks();
    }

    // Returns a copy, which tests also use as a snapshot. The id must exist, as the result is
    // dereferenced unchecked.
    VaultEntry thread(const QString& id) { return *workspace->findEntry(id); }
    QStringList texts(const QString& threadId) {
        QStringList all;
        for (const StoredChatMessage& message : _chatMessagesFromEntry(thread(threadId))) {
            all.append(message.text);
        }
        return all;
    }

    FakeSyncApi api;
    FakeSyncBackend core;
    FakeSyncDialogs syncDialogs;
    SyncEndpoint endpoint;
    FakeChatDialogs contactDialog;
    FakeClock chatClock{localTime("2025-03-05T12:00:00")};
    // Declared after the fakes, and so destroyed before them. `services` is a member because the
    // states are given a pointer to it.
    std::unique_ptr<SyncServices> services;
    std::unique_ptr<SyncState> sync;
    std::unique_ptr<ChatState> chats;
};

}  // namespace nimbral::test
