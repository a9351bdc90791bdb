// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/chats/ChatDialogs.h"
#include "app/chats/ChatMessageAuth.h"
#include "app/chats/ChatOperations.h"
#include "app/chats/ChatPayloads.h"
#include "app/common/AppDurations.h"
#include "core/models/Clock.h"
#include "core/sync/ChatProtocol.h"
#include "core/sync/SyncAccount.h"

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <optional>

class QWebSocket;

namespace nimbral {

class ChatSocket;
class SyncServerAddress;
class SyncState;
class VaultWorkspace;
struct SyncServices;

// The open vault's chats beside its workspace: contacts as thread entries of the space "chats",
// messages stored in their thread first and then sealed to the contact's key and relayed by the
// sync service, the fetch of new messages, and the live socket over which the service announces
// them. Changes to the vault go through the workspace, its only writer; the chat identity is the
// sync flows' (SyncState), since connecting publishes it too.
//
// Every flow runs as a coroutine on the UI thread and checks after each wait that it still
// exists and that the workspace is still shown. Without sync services every thread is local.
class ChatState : public QObject, public ChatOperations {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created with the open vault's workspace")
    // True while the live socket is open or being opened.
    Q_PROPERTY(bool socketOpen READ socketOpen NOTIFY socketChanged)

public:
    // The socket's path on the sync service's host.
    static constexpr const char* socketPath = chatprotocol::socketPath;

    ChatState(VaultWorkspace& workspace, SyncState& sync, const SyncServices* services,
              ChatDialogs& dialogs, AppDurations durations, Clock now = localClock(),
              QObject* parent = nullptr);
    ~ChatState() override;

    // The workspace's first frame: the chat identity is made (when missing) and published, and
    // the live socket opens when a sync account is stored.
    void start();
    // The end of the open vault: the socket closes and no flow changes anything from here.
    void end();

    // The live socket's address for a session token (form-encoded into the query).
    static QUrl socketUrl(const SyncServerAddress& address, const QString& token);

    bool socketOpen() const { return _chatSocket != nullptr || _socketConnecting; }

    // --- The chat screens' operations, by thread id, for QML -----------------------------------
    Q_INVOKABLE void addContact();
    Q_INVOKABLE void sendMessage(const QString& threadId, const QString& text);
    Q_INVOKABLE void refreshMessages(const QString& threadId);
    Q_INVOKABLE void deleteThread(const QString& threadId);
    // The thread's changed contact key becomes its pinned key (not verified); sending resumes.
    Q_INVOKABLE void acceptNewKey(const QString& threadId);
    // Marks the pinned contact key compared (or not) by the user.
    Q_INVOKABLE void setKeyVerified(const QString& threadId, bool verified);

    // For tests: the authenticators' maker and checker (libsodium off the UI thread otherwise).
    void setMessageAuth(ChatMessageAuth auth) { _auth = std::move(auth); }

    // --- ChatOperations ------------------------------------------------------------------------
    QList<VaultEntry> _chatThreads() const override;
    QCoro::Task<> _addChatContact() override;
    QCoro::Task<> _sendChatMessage(VaultEntry thread, QString text) override;
    QCoro::Task<> _refreshChatMessages(VaultEntry thread, bool silent) override;
    void _deleteChatThread(const VaultEntry& thread) override;
    void _acceptChatContactKey(const VaultEntry& thread) override;
    void _markChatContactVerified(const VaultEntry& thread, bool verified) override;

    // --- The flows by their own names ----------------------------------------------------------
    // The envelope for a message to the thread's contact; none (after a message) when the
    // contact has published no key. Fails when the service or the crypto does.
    QCoro::Task<std::optional<QString>> _encryptChatPayloadForPeer(SyncAccount account,
                                                                   Timestamp sentAt, QString text,
                                                                   VaultEntry thread);
    // Decrypts on the vault worker.
    QCoro::Task<std::optional<DecodedChatPayload>> _decodeRemoteChatPayload(
        QString payload, std::optional<ChatIdentity> identity);
    // A fetched message as the thread should take it: its trust, or none when it is dropped (an
    // authenticator that fails, a sender that is neither side, another user id than the
    // contact's). A valid message from another key than the pinned one is dropped and its key
    // kept as the thread's changed key; the first valid one pins its key and user id. `thread`
    // gains those fields.
    QCoro::Task<std::optional<ChatMessageTrust>> _judgeReceivedChatMessage(
        VaultEntry* thread, ChatMessage message, DecodedChatPayload payload, bool sealed,
        std::optional<ChatIdentity> identity, QString ownUserId);

    // The messages of the contact that the thread does not hold yet, oldest first: the newest
    // page, then older pages until one meets a message the thread holds (or one whose box did
    // not open before), an empty page, a page of nothing new (a service that ignores the cursor)
    // or the page limit.
    QCoro::Task<QList<ChatMessage>> _fetchNewChatMessages(QString contactId, SyncSession session,
                                                          QSet<QString> known);
    // A silent refresh of the thread, coalesced: while one runs, any number of further requests
    // make one more run after it.
    void _queueChatRefresh(const QString& threadId);
    // Every server thread may have news (a notification, a socket (re)connected): refreshed now
    // while the chats are shown, else as soon as they are.
    void _refreshEveryChatThread();

    QCoro::Task<> _connectChatSocket();
    void _scheduleChatSocketReconnect();
    void _handleChatSocketMessage(const QString& frame);
    void _closeChatSocket();
    bool _chatSocketConnecting() const { return _socketConnecting; }
    // The platform's hook for a resume from sleep or a changed network: the socket may be dead
    // without knowing it, so it is dropped and opened again at once (when an account is stored).
    void _reconnectChatSocketNow();

    // For tests: the socket (null when none) and the pending reconnect timer (null when none).
    const QWebSocket* chatSocket() const;
    const QTimer* chatReconnectTimer() const {
        return _chatReconnectTimer.isActive() ? &_chatReconnectTimer : nullptr;
    }
    // For tests: the ciphertext hashes whose boxes did not open (not tried again).
    qsizetype unopenedChatPayloadCount() const { return _unopenedPayloads.size(); }
    // For tests: how many times a thread's messages were read for the replay check.
    int heldPayloadReads() const { return _heldPayloadReads; }

Q_SIGNALS:
    // The threads may have changed (the workspace's vault was replaced).
    void threadsChanged();
    void socketChanged();

private:
    bool shown() const;
    void showSnack(const QString& text);
    // Stops listening to the socket and lets it go (later: this may run inside its signals).
    void dropSocket(bool close);
    QCoro::Task<> startChats();
    QCoro::Task<> runQueuedRefreshes(QString threadId);
    // The hashes of the ciphertexts every thread holds; a thread's messages are read again only
    // once its fields changed.
    QSet<QString> heldPayloadHashes();
    void followNetworkChanges();

    QPointer<VaultWorkspace> _workspace;
    QPointer<SyncState> _sync;
    const SyncServices* _services;
    ChatDialogs& _dialogs;
    AppDurations _durations;
    Clock _now;
    ChatMessageAuth _auth = ChatMessageAuth::sodium();
    bool _ended = false;
    bool _started = false;

    // The live socket: a child of this object while it is kept.
    ChatSocket* _chatSocket = nullptr;
    bool _socketConnecting = false;
    // Counts closes, so that a connect still reading the account when the socket was closed
    // (logout, end) does not open one afterwards.
    quint64 _socketCloses = 0;
    // A child named "chatReconnectTimer", so that tests can watch it.
    QTimer _chatReconnectTimer{this};

    // The threads whose queued refresh runs, and whether another run is asked for after it.
    QHash<QString, bool> _refreshesQueued;
    // A notification came while another space was shown.
    bool _refreshWhenShown = false;
    // Ciphertext hashes (with the identity's public key) whose boxes did not open: a message
    // sealed to another key or damaged does not open later either, so it is not tried at every
    // refresh. Kept for the open vault only.
    QSet<QString> _unopenedPayloads;
    // Per thread id: its field ids when it was read, and the hashes its messages hold.
    struct HeldPayloads {
        QString fieldIds;
        QSet<QString> hashes;
    };
    QHash<QString, HeldPayloads> _heldPayloads;
    int _heldPayloadReads = 0;
};

}  // namespace nimbral
