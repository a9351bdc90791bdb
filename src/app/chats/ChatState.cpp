// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/chats/ChatState.h"

#include "app/chats/ChatBackend.h"
#include "app/chats/ChatEntries.h"
#include "app/chats/ChatMessages.h"
#include "app/chats/ChatPayloadDecoders.h"
#include "app/chats/ChatSocket.h"
#include "app/common/DetachedTask.h"
#include "app/sync/ChatIdentityEntry.h"
#include "app/sync/SyncBackend.h"
#include "app/sync/SyncState.h"
#include "app/workspace/VaultWorkspace.h"
#include "core/json/BulkJsonParser.h"
#include "core/sync/ChatProtocol.h"
#include "core/sync/SyncApi.h"
#include "core/sync/SyncApiException.h"
#include "core/sync/SyncEndpoint.h"

#include <QNetworkInformation>
#include <QWebSocket>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace nimbral {

namespace {

QString text(const char16_t* literal) {
    return QString::fromUtf16(literal);
}

// The thread of the contact with this e-mail: the first "chatContactEmail" field's, trimmed and
// case-insensitive, since one person typed as bob@x and later as BOB@x is still one contact.
std::optional<VaultEntry> threadForEmail(const QList<VaultEntry>& threads, const QString& email) {
    const QString wanted = email.trimmed();
    if (wanted.isEmpty()) {
        return std::nullopt;
    }
    const QString label = QString::fromUtf16(chatlabels::contactEmail);
    for (const VaultEntry& thread : threads) {
        const auto field =
            std::find_if(thread.customFields.cbegin(), thread.customFields.cend(),
                         [&](const VaultCustomField& f) { return f.label == label; });
        if (field != thread.customFields.cend() &&
            field->value.trimmed().compare(wanted, Qt::CaseInsensitive) == 0) {
            return thread;
        }
    }
    return std::nullopt;
}

// The thread with the service's contact added after its contact fields, before its messages.
VaultEntry withServerContact(VaultEntry thread, const QString& contactId) {
    const QString name = QString::fromUtf16(chatlabels::contactName);
    const QString email = QString::fromUtf16(chatlabels::contactEmail);
    qsizetype at = 0;
    while (at < thread.customFields.size() &&
           (thread.customFields[at].label == name || thread.customFields[at].label == email)) {
        ++at;
    }
    thread.customFields.insert(
        at, VaultCustomField{.id = thread.id + QStringLiteral("-server-contact"),
                             .label = QString::fromUtf16(chatlabels::serverContact),
                             .value = contactId,
                             .secret = false});
    return thread;
}

// A refresh fetches at most this many pages (of 200 messages on a service's defaults): a thread
// further behind takes the newest of them, and a relay that lists pages without end cannot keep
// a refresh going.
constexpr int maxPagesPerRefresh = 50;

// What _unopenedPayloads keeps of a ciphertext that did not open under the identity's key.
QString unopenedKey(const QString& payloadHash, const std::optional<ChatIdentity>& identity) {
    return payloadHash + QLatin1Char(':') + (identity ? identity->publicKey : QString());
}

// The ids of the contact-key fields: the thread id and these.
constexpr const char* pinnedKeySuffix = "-contact-key";
constexpr const char* userIdSuffix = "-contact-user";
constexpr const char* changedKeySuffix = "-contact-new-key";
constexpr const char* verifiedKeySuffix = "-contact-verified-key";

VaultEntry withPinnedKey(VaultEntry thread, const QString& key) {
    return withChatContactField(std::move(thread), chatlabels::contactPublicKey,
                                QString::fromLatin1(pinnedKeySuffix), key);
}

VaultEntry withChangedKey(VaultEntry thread, const std::optional<QString>& key) {
    return withChatContactField(std::move(thread), chatlabels::contactNewPublicKey,
                                QString::fromLatin1(changedKeySuffix), key);
}

}  // namespace

ChatState::ChatState(VaultWorkspace& workspace, SyncState& sync, const SyncServices* services,
                     ChatDialogs& dialogs, AppDurations durations, Clock now, QObject* parent)
    : QObject(parent),
      _workspace(&workspace),
      _sync(&sync),
      _services(services),
      _dialogs(dialogs),
      _durations(durations),
      _now(std::move(now)) {
    _chatReconnectTimer.setObjectName(QStringLiteral("chatReconnectTimer"));
    _chatReconnectTimer.setSingleShot(true);
    _chatReconnectTimer.setInterval(_durations.chatSocketReconnect);
    connect(&_chatReconnectTimer, &QTimer::timeout, this, [this] {
        if (shown()) {
            detach(_connectChatSocket());
        }
    });
    connect(&workspace, &VaultWorkspace::vaultChanged, this, &ChatState::threadsChanged);
    connect(&workspace, &VaultWorkspace::activeSpaceChanged, this, [this] {
        if (_refreshWhenShown && shown() &&
            _workspace->activeSpace() == QStringView(VaultWorkspace::chatsSpace)) {
            _refreshEveryChatThread();
        }
    });
    followNetworkChanges();
    // The connect flow stores a new account: the socket follows it. Logging out closes it.
    connect(&sync, &SyncState::accountConnected, this, [this] {
        if (!shown()) {
            return;
        }
        // A socket still open for an earlier account would go on carrying its notifications.
        _closeChatSocket();
        detach(_connectChatSocket());
    });
    connect(&sync, &SyncState::loggedOut, this, &ChatState::_closeChatSocket);
}

ChatState::~ChatState() {
    end();
}

void ChatState::start() {
    if (_ended || _started) {
        return;
    }
    _started = true;
    // After the current turn of the event loop, which shows the workspace's first frame.
    QTimer::singleShot(0, this, [this] { detach(startChats()); });
}

QCoro::Task<> ChatState::startChats() {
    QPointer<ChatState> self(this);
    if (!shown()) {
        co_return;
    }
    detach(_connectChatSocket());
    if (_services == nullptr || !_sync) {
        co_return;
    }
    try {
        QCoro::Task<ChatIdentity> ensure = _sync->_ensureChatIdentity(true);
        co_await std::move(ensure);
    } catch (...) {
        // Not reported at start: the next flow that needs the identity tries again.
    }
}

void ChatState::end() {
    _ended = true;
    _closeChatSocket();
}

bool ChatState::shown() const {
    return !_ended && _workspace && !_workspace->isEnded();
}

void ChatState::showSnack(const QString& message) {
    if (shown()) {
        _workspace->_showSnack(message);
    }
}

// --- The screens' operations -------------------------------------------------------------------

void ChatState::addContact() {
    detach(_addChatContact());
}

void ChatState::sendMessage(const QString& threadId, const QString& message) {
    if (!shown()) {
        return;
    }
    if (const std::optional<VaultEntry> thread = _workspace->findEntry(threadId)) {
        detach(_sendChatMessage(*thread, message));
    }
}

void ChatState::refreshMessages(const QString& threadId) {
    if (!shown()) {
        return;
    }
    if (const std::optional<VaultEntry> thread = _workspace->findEntry(threadId)) {
        detach(_refreshChatMessages(*thread, false));
    }
}

void ChatState::deleteThread(const QString& threadId) {
    if (!shown()) {
        return;
    }
    if (const std::optional<VaultEntry> thread = _workspace->findEntry(threadId)) {
        _deleteChatThread(*thread);
    }
}

void ChatState::acceptNewKey(const QString& threadId) {
    if (!shown()) {
        return;
    }
    if (const std::optional<VaultEntry> thread = _workspace->findEntry(threadId)) {
        _acceptChatContactKey(*thread);
    }
}

void ChatState::setKeyVerified(const QString& threadId, bool verified) {
    if (!shown()) {
        return;
    }
    if (const std::optional<VaultEntry> thread = _workspace->findEntry(threadId)) {
        _markChatContactVerified(*thread, verified);
    }
}

void ChatState::_acceptChatContactKey(const VaultEntry& thread) {
    const std::optional<QString> changed = _chatChangedKey(thread);
    if (!shown() || !changed) {
        return;
    }
    // The new key has not been compared yet: the mark of the old one does not carry over.
    VaultEntry updated = withChangedKey(withPinnedKey(thread, *changed), std::nullopt);
    updated = withChatContactField(std::move(updated), chatlabels::contactVerifiedKey,
                                   QString::fromLatin1(verifiedKeySuffix), std::nullopt);
    _workspace->_saveEntry(updated);
}

void ChatState::_markChatContactVerified(const VaultEntry& thread, bool verified) {
    const std::optional<QString> pinned = _chatPinnedKey(thread);
    if (!shown() || !pinned || _chatKeyVerified(thread) == verified) {
        return;
    }
    _workspace->_saveEntry(withChatContactField(thread, chatlabels::contactVerifiedKey,
                                                QString::fromLatin1(verifiedKeySuffix),
                                                verified ? pinned : std::nullopt));
}

QList<VaultEntry> ChatState::_chatThreads() const {
    if (!_workspace) {
        return {};
    }
    return nimbral::_chatThreads(_workspace->vault().entries);
}

void ChatState::_deleteChatThread(const VaultEntry& thread) {
    if (shown()) {
        _workspace->_deleteEntry(thread);
    }
}

// --- Contacts ----------------------------------------------------------------------------------

QCoro::Task<> ChatState::_addChatContact() {
    QPointer<ChatState> self(this);
    if (!shown()) {
        co_return;
    }
    QCoro::Task<std::optional<ChatContactDraft>> ask = _dialogs.askContact();
    const std::optional<ChatContactDraft> draft = co_await std::move(ask);
    if (!self || !draft || !shown()) {
        co_return;
    }
    // A contact that already has a thread keeps it: a second one would split the conversation.
    // Only a local thread still gains the invitation that it lacks.
    if (const std::optional<VaultEntry> existing = threadForEmail(_chatThreads(), draft->email);
        existing && (_services == nullptr || _chatServerContactId(*existing))) {
        co_return;
    }
    const Timestamp created = _now();
    const QString threadId =
        QStringLiteral("chat-") + QString::number(created.microsecondsSinceEpoch());

    // Without sync services there is no account: the contact stays local, silently.
    std::optional<ChatContact> contact;
    bool invitationFailed = false;
    if (_services != nullptr) {
        const SyncServices* services = _services;
        try {
            if (!_sync) {
                throw std::runtime_error("the vault is closed");
            }
            QCoro::Task<ChatIdentity> ensure = _sync->_ensureChatIdentity(true);
            co_await std::move(ensure);
            QCoro::Task<std::optional<SyncAccount>> read = services->backend.readAccount();
            const std::optional<SyncAccount> account = co_await std::move(read);
            if (account) {
                QCoro::Task<ChatContact> create =
                    services->api.createChatContact(draft->name, draft->email, account->session);
                contact = co_await std::move(create);
            }
        } catch (...) {
            invitationFailed = true;
        }
    }
    if (!self || !shown()) {
        co_return;
    }
    if (invitationFailed) {
        showSnack(text(chatmessages::contactLocalOnly));
    }

    // Looked up again: the thread may have come meanwhile (another add, a sync).
    if (const std::optional<VaultEntry> existing = threadForEmail(_chatThreads(), draft->email)) {
        if (contact && !_chatServerContactId(*existing)) {
            _workspace->_saveEntry(withServerContact(*existing, contact->id));
        }
        if (contact) {
            showSnack(text(chatmessages::contactInvited));
        }
        co_return;
    }

    QList<VaultCustomField> fields{
        VaultCustomField{.id = threadId + QStringLiteral("-name"),
                         .label = QString::fromUtf16(chatlabels::contactName),
                         .value = draft->name,
                         .secret = false},
        VaultCustomField{.id = threadId + QStringLiteral("-email"),
                         .label = QString::fromUtf16(chatlabels::contactEmail),
                         .value = draft->email,
                         .secret = false},
    };
    if (contact) {
        fields.append(VaultCustomField{.id = threadId + QStringLiteral("-server-contact"),
                                       .label = QString::fromUtf16(chatlabels::serverContact),
                                       .value = contact->id,
                                       .secret = false});
    }
    _workspace->_saveEntry(VaultEntry{.id = threadId,
                                      .space = QString::fromUtf16(VaultWorkspace::chatsSpace),
                                      .title = draft->name,
                                      .customFields = std::move(fields),
                                      .updatedAt = created});
    if (contact) {
        showSnack(text(chatmessages::contactInvited));
    }
}

// --- Messages ----------------------------------------------------------------------------------

QCoro::Task<> ChatState::_sendChatMessage(VaultEntry thread, QString message) {
    QPointer<ChatState> self(this);
    const QString trimmed = message.trimmed();
    if (trimmed.isEmpty() || !shown()) {
        co_return;
    }
    const Timestamp sentAt = _now();
    if (chatTextTooLong(trimmed, sentAt)) {
        showSnack(text(chatmessages::messageTooLong));
        co_return;
    }
    // Appended to the thread as the vault holds it now: the screen's copy may lack messages
    // fetched since it was taken.
    VaultEntry current = _workspace->findEntry(thread.id).value_or(thread);
    const VaultCustomField field = sentChatMessageField(current.id, trimmed, sentAt);
    current.customFields.append(field);
    current.updatedAt = sentAt;
    _workspace->_saveEntry(current);
    // The message is in the vault now, whatever happens below.

    const std::optional<QString> contactId = _chatServerContactId(current);
    if (!contactId || _services == nullptr) {
        co_return;
    }
    const SyncServices* services = _services;
    bool failed = false;
    QString refusal = text(chatmessages::sendFailed);
    try {
        QCoro::Task<std::optional<SyncAccount>> read = services->backend.readAccount();
        const std::optional<SyncAccount> account = co_await std::move(read);
        if (!account || !self) {
            co_return;
        }
        QCoro::Task<std::optional<QString>> seal =
            _encryptChatPayloadForPeer(*account, sentAt, trimmed, current);
        const std::optional<QString> envelope = co_await std::move(seal);
        if (!envelope) {
            co_return;
        }
        QCoro::Task<ChatMessage> send =
            services->api.sendChatMessage(field.id, *contactId, *envelope, account->session);
        co_await std::move(send);
    } catch (const SyncApiException& e) {
        failed = true;
        const std::optional<chatprotocol::ChatError> error =
            chatprotocol::chatErrorOf(e.error().toStdString());
        if (error == chatprotocol::ChatError::messageTooLarge) {
            refusal = text(chatmessages::serviceRefusedSize);
        } else if (error == chatprotocol::ChatError::quotaExceeded) {
            refusal = text(chatmessages::serviceQuotaFull);
        }
    } catch (...) {
        failed = true;
    }
    if (self && failed) {
        showSnack(refusal);
    }
}

QCoro::Task<std::optional<QString>> ChatState::_encryptChatPayloadForPeer(SyncAccount account,
                                                                          Timestamp sentAt,
                                                                          QString message,
                                                                          VaultEntry thread) {
    QPointer<ChatState> self(this);
    if (_services == nullptr || !_sync) {
        throw std::runtime_error("no sync services");
    }
    const SyncServices* services = _services;
    // The user's own key is published before every encrypted send.
    QCoro::Task<ChatIdentity> ensure = _sync->_ensureChatIdentity(true);
    const ChatIdentity own = co_await std::move(ensure);
    QCoro::Task<std::optional<ChatUser>> find =
        services->api.findChatUser(_chatContactEmail(thread), account.session);
    const std::optional<ChatUser> user = co_await std::move(find);
    if (!self || !shown()) {
        co_return std::nullopt;
    }
    if (!user || !user->publicKey || user->publicKey->trimmed().isEmpty()) {
        showSnack(text(chatmessages::peerWithoutKey));
        co_return std::nullopt;
    }
    const QString offered = user->publicKey->trimmed();
    // The thread as the vault holds it now: the send has just stored its message in it.
    VaultEntry current = _workspace->findEntry(thread.id).value_or(thread);
    const std::optional<QString> pinned = _chatPinnedKey(current);
    if (!pinned) {
        // The first key seen is kept: a key the service hands out later in its place shows.
        _workspace->_saveEntry(withPinnedKey(current, offered));
    } else if (*pinned != offered || _chatChangedKey(current)) {
        // Sealed to a key the user has not accepted, the message could go to whoever the service
        // chose; nothing is sent until the user compares and accepts it.
        if (*pinned != offered && _chatChangedKey(current) != offered) {
            _workspace->_saveEntry(withChangedKey(current, offered));
        }
        showSnack(text(chatmessages::peerKeyChanged));
        co_return std::nullopt;
    }
    const QString sentAtText = sentAt.toString();
    QCoro::Task<QString> authenticate =
        _auth.make(chatAuthenticatedBytes(message, sentAtText, own.publicKey, offered),
                   own.privateKey, offered);
    const QString authenticator = co_await std::move(authenticate);
    const ChatPayloadSignature signature{.senderKey = own.publicKey,
                                         .recipientKey = offered,
                                         .authenticator = authenticator,
                                         .sentAtText = sentAtText};
    QCoro::Task<QString> seal = services->chatBackend.encryptChatPayload(
        chatPlainPayload(message, sentAt, signature), offered);
    const QString sealed = co_await std::move(seal);
    co_return chatEnvelope(sealed);
}

QCoro::Task<std::optional<DecodedChatPayload>> ChatState::_decodeRemoteChatPayload(
    QString payload, std::optional<ChatIdentity> identity) {
    if (_services == nullptr) {
        co_return std::nullopt;
    }
    ChatBackend* backend = &_services->chatBackend;
    QCoro::Task<std::optional<DecodedChatPayload>> decode = decodeRemoteChatPayload(
        std::move(payload), std::move(identity),
        [backend](QString sealed, QString privateKey) -> QCoro::Task<QString> {
            return backend->decryptChatPayload(std::move(sealed), std::move(privateKey));
        });
    co_return co_await std::move(decode);
}

QCoro::Task<std::optional<ChatMessageTrust>> ChatState::_judgeReceivedChatMessage(
    VaultEntry* thread, ChatMessage message, DecodedChatPayload payload, bool sealed,
    std::optional<ChatIdentity> identity, QString ownUserId) {
    QPointer<ChatState> self(this);
    const std::optional<QString> contactUser = _chatContactUserId(*thread);
    // Another user's message listed in this thread, whatever it holds, is not the contact's.
    if (contactUser && message.senderUserId != *contactUser && message.senderUserId != ownUserId) {
        co_return std::nullopt;
    }
    if (!sealed) {
        co_return ChatMessageTrust::unencrypted;
    }
    if (!payload.signature) {
        co_return ChatMessageTrust::unverified;
    }
    if (!identity) {
        co_return std::nullopt;
    }
    const ChatPayloadSignature& signature = *payload.signature;
    const std::optional<QString> pinned = _chatPinnedKey(*thread);
    // Only the contact's messages are sealed to this user's key: this user's own go to the
    // contact's. One sealed to this user in this user's name was made by someone else (the
    // contact can compute the pair's authenticator too), so it is never shown as the user's.
    if (signature.senderKey.isEmpty() || signature.senderKey == identity->publicKey ||
        signature.recipientKey != identity->publicKey) {
        co_return std::nullopt;
    }
    const QString peerKey = signature.senderKey;
    // The contact's message listed as this user's would be shown as the user's own.
    if (message.senderUserId == ownUserId) {
        co_return std::nullopt;
    }
    bool valid = false;
    try {
        QCoro::Task<bool> check =
            _auth.check(chatAuthenticatedBytes(payload.text, signature.sentAtText,
                                               signature.senderKey, signature.recipientKey),
                        signature.authenticator, identity->privateKey, peerKey);
        valid = co_await std::move(check);
    } catch (...) {
        // A key that is no key proves nothing.
    }
    if (!self || !valid) {
        co_return std::nullopt;
    }
    if (peerKey == pinned) {
        if (!contactUser && message.senderUserId != ownUserId) {
            *thread = withChatContactField(std::move(*thread), chatlabels::contactUserId,
                                           QString::fromLatin1(userIdSuffix), message.senderUserId);
        }
        co_return ChatMessageTrust::verified;
    }
    if (!pinned) {
        *thread = withPinnedKey(std::move(*thread), peerKey);
        *thread = withChatContactField(std::move(*thread), chatlabels::contactUserId,
                                       QString::fromLatin1(userIdSuffix), message.senderUserId);
        co_return ChatMessageTrust::verified;
    }
    // From a key the user has not accepted: kept aside for the warning, the message waits (it is
    // not stored, so it comes again once the key is accepted).
    if (_chatChangedKey(*thread) != peerKey) {
        *thread = withChangedKey(std::move(*thread), peerKey);
    }
    co_return std::nullopt;
}

QCoro::Task<> ChatState::_refreshChatMessages(VaultEntry thread, bool silent) {
    QPointer<ChatState> self(this);
    if (!shown()) {
        co_return;
    }
    const auto note = [&](const QString& message) {
        if (!silent && self) {
            showSnack(message);
        }
    };
    const std::optional<QString> contactId = _chatServerContactId(thread);
    if (!contactId) {
        note(text(chatmessages::localThread));
        co_return;
    }
    if (_services == nullptr) {
        note(text(chatmessages::connectSyncFirst));
        co_return;
    }
    const SyncServices* services = _services;
    bool failed = false;
    try {
        QCoro::Task<std::optional<SyncAccount>> read = services->backend.readAccount();
        const std::optional<SyncAccount> account = co_await std::move(read);
        if (!self || !shown()) {
            co_return;
        }
        if (!account) {
            note(text(chatmessages::connectSyncFirst));
            co_return;
        }
        QSet<QString> known = knownChatMessageIds(thread);
        QCoro::Task<QList<ChatMessage>> list =
            _fetchNewChatMessages(*contactId, account->session, known);
        const QList<ChatMessage> fetched = co_await std::move(list);
        if (!self || !shown()) {
            co_return;
        }
        // Taken now rather than before the fetch: an identity made meanwhile opens these too.
        const std::optional<ChatIdentity> identity =
            _chatIdentityFromEntries(_workspace->vault().entries);

        // The contact-key fields as they stand now (a send may have pinned the key meanwhile);
        // what the messages teach about the contact's key goes into this copy.
        VaultEntry keys = _workspace->findEntry(thread.id).value_or(thread);
        QSet<QString> seenPayloads;
        QList<ReceivedChatMessage> received;
        for (const ChatMessage& message : fetched) {
            if (isKnownChatMessage(known, message)) {
                continue;
            }
            const QString payloadHash = chatPayloadHash(message.encryptedPayload);
            const QString unopened = unopenedKey(payloadHash, identity);
            if (seenPayloads.contains(payloadHash) || _unopenedPayloads.contains(unopened)) {
                continue;
            }
            std::optional<DecodedChatPayload> decoded;
            bool opened = true;
            try {
                QCoro::Task<std::optional<DecodedChatPayload>> decode =
                    _decodeRemoteChatPayload(message.encryptedPayload, identity);
                decoded = co_await std::move(decode);
            } catch (...) {
                // Sealed to another key or damaged: skipped, and not tried again (another
                // ciphertext under the same id is).
                opened = false;
            }
            if (!self || !shown()) {
                co_return;
            }
            if (!opened) {
                _unopenedPayloads.insert(unopened);
            }
            if (decoded && decoded->text.toUtf8().size() > chatPlaintextMaxBytes) {
                // More than any app sends: not stored, and not opened again.
                _unopenedPayloads.insert(unopened);
                decoded.reset();
            }
            if (!decoded) {
                continue;
            }
            const bool sealed = _decodeEncryptedChatEnvelope(message.encryptedPayload).has_value();
            QCoro::Task<std::optional<ChatMessageTrust>> judge = _judgeReceivedChatMessage(
                &keys, message, *decoded, sealed, identity, account->session.userId);
            const std::optional<ChatMessageTrust> trust = co_await std::move(judge);
            if (!self || !shown()) {
                co_return;
            }
            if (!trust) {
                continue;
            }
            received.append(ReceivedChatMessage{.message = message,
                                                .payload = *decoded,
                                                .trust = *trust,
                                                .payloadHash = payloadHash});
            known.insert(message.id);
            seenPayloads.insert(payloadHash);
        }

        // Appended to the thread as it is now, not as it was when the fetch began: a message
        // sent meanwhile stays, and what another refresh stored meanwhile is not stored twice.
        // A thread deleted meanwhile stays deleted.
        const std::optional<VaultEntry> current = _workspace->findEntry(thread.id);
        if (!current) {
            co_return;
        }
        // A ciphertext that any thread holds already is a replay, under another id or in another
        // thread; looked up now, so that a refresh of another thread meanwhile counts.
        const QSet<QString> stored = heldPayloadHashes();
        received.removeIf([&](const ReceivedChatMessage& message) {
            return message.payloadHash && stored.contains(*message.payloadHash);
        });
        VaultEntry base = *current;
        bool keysChanged = false;
        for (const char16_t* label : {chatlabels::contactPublicKey, chatlabels::contactUserId,
                                      chatlabels::contactNewPublicKey}) {
            const auto find = [label](const VaultEntry& entry) -> std::optional<VaultCustomField> {
                for (const VaultCustomField& field : entry.customFields) {
                    if (field.label == QStringView(label)) {
                        return field;
                    }
                }
                return std::nullopt;
            };
            const std::optional<VaultCustomField> learnt = find(keys);
            const std::optional<VaultCustomField> have = find(base);
            // Only what the current thread lacks or what this refresh changed is taken over.
            if (learnt && (!have || have->value != learnt->value) &&
                (!have || label == QStringView(chatlabels::contactNewPublicKey))) {
                base = withChatContactField(std::move(base), label, learnt->id.mid(base.id.size()),
                                            learnt->value);
                keysChanged = true;
            }
        }
        auto [updated, count] = appendReceivedChatMessages(base, received, account->session.userId);
        if (count == 0) {
            if (keysChanged) {
                _workspace->_saveEntry(updated);
            }
            note(text(chatmessages::noNewMessages));
            co_return;
        }
        _workspace->_saveEntry(updated);
        note(text(chatmessages::receivedCount) + QString::number(count) + QLatin1Char('.'));
    } catch (...) {
        failed = true;
    }
    if (failed) {
        note(text(chatmessages::refreshFailed));
    }
}

QCoro::Task<QList<ChatMessage>> ChatState::_fetchNewChatMessages(QString contactId,
                                                                 SyncSession session,
                                                                 QSet<QString> known) {
    QPointer<ChatState> self(this);
    const SyncServices* services = _services;
    const std::optional<ChatIdentity> identity =
        _workspace ? _chatIdentityFromEntries(_workspace->vault().entries) : std::nullopt;
    const auto meetsWhatIsHeld = [&](const QList<ChatMessage>& page) {
        return std::any_of(page.cbegin(), page.cend(), [&](const ChatMessage& message) {
            return isKnownChatMessage(known, message) ||
                   _unopenedPayloads.contains(
                       unopenedKey(chatPayloadHash(message.encryptedPayload), identity));
        });
    };
    QCoro::Task<QList<ChatMessage>> newest = services->api.listChatMessages(contactId, session);
    QList<ChatMessage> fetched = co_await std::move(newest);
    QSet<QString> ids;
    for (const ChatMessage& message : fetched) {
        ids.insert(message.id);
    }
    QList<ChatMessage> page = fetched;
    for (int pages = 1;
         pages < maxPagesPerRefresh && self && !page.isEmpty() && !meetsWhatIsHeld(page); ++pages) {
        QCoro::Task<QList<ChatMessage>> older =
            services->api.listChatMessages(contactId, session, page.first().id);
        const QList<ChatMessage> listed = co_await std::move(older);
        page.clear();
        for (const ChatMessage& message : listed) {
            if (!ids.contains(message.id)) {
                ids.insert(message.id);
                page.append(message);
            }
        }
        fetched = page + fetched;
    }
    co_return fetched;
}

QSet<QString> ChatState::heldPayloadHashes() {
    QSet<QString> all;
    QHash<QString, HeldPayloads> next;
    for (const VaultEntry& thread : _chatThreads()) {
        // Message fields are only ever added: the same ids hold the same messages.
        QString fieldIds;
        for (const VaultCustomField& field : thread.customFields) {
            fieldIds += field.id + QLatin1Char('\n');
        }
        auto held = _heldPayloads.find(thread.id);
        if (held == _heldPayloads.end() || held->fieldIds != fieldIds) {
            ++_heldPayloadReads;
            held = _heldPayloads.insert(thread.id,
                                        HeldPayloads{.fieldIds = std::move(fieldIds),
                                                     .hashes = chatPayloadHashes({thread})});
        }
        all.unite(held->hashes);
        next.insert(thread.id, *held);
    }
    _heldPayloads = std::move(next);
    return all;
}

void ChatState::_queueChatRefresh(const QString& threadId) {
    const auto running = _refreshesQueued.find(threadId);
    if (running != _refreshesQueued.end()) {
        *running = true;
        return;
    }
    _refreshesQueued.insert(threadId, false);
    detach(runQueuedRefreshes(threadId));
}

QCoro::Task<> ChatState::runQueuedRefreshes(QString threadId) {
    QPointer<ChatState> self(this);
    do {
        _refreshesQueued.insert(threadId, false);
        const std::optional<VaultEntry> thread =
            shown() ? _workspace->findEntry(threadId) : std::nullopt;
        if (!thread) {
            break;
        }
        QCoro::Task<> refresh = _refreshChatMessages(*thread, true);
        co_await std::move(refresh);
        if (!self) {
            co_return;
        }
    } while (_refreshesQueued.value(threadId));
    _refreshesQueued.remove(threadId);
}

void ChatState::_refreshEveryChatThread() {
    if (!shown()) {
        return;
    }
    if (_workspace->activeSpace() != QStringView(VaultWorkspace::chatsSpace)) {
        // Not fetched while nobody looks, but not dropped either.
        _refreshWhenShown = true;
        return;
    }
    _refreshWhenShown = false;
    for (const VaultEntry& thread : _chatThreads()) {
        if (_chatServerContactId(thread)) {
            _queueChatRefresh(thread.id);
        }
    }
}

// --- The live socket ---------------------------------------------------------------------------

QUrl ChatState::socketUrl(const SyncServerAddress& address, const QString& token) {
    QUrl url = address.socketUrl(QString::fromLatin1(socketPath));
    // Form encoding: UTF-8, letters, digits and "-._~" as they are, a space as "+", every other
    // byte as %XX.
    QByteArray encoded = QUrl::toPercentEncoding(token, QByteArrayLiteral(" "));
    encoded.replace(' ', '+');
    url.setQuery(QString::fromLatin1(chatprotocol::tokenParameter) + QLatin1Char('=') +
                     QString::fromLatin1(encoded),
                 QUrl::StrictMode);
    return url;
}

QCoro::Task<> ChatState::_connectChatSocket() {
    QPointer<ChatState> self(this);
    if (_socketConnecting || _chatSocket != nullptr || _services == nullptr || !shown()) {
        co_return;
    }
    const SyncServices* services = _services;
    // Set before the account is read, so that a second connect meanwhile does nothing.
    _socketConnecting = true;
    Q_EMIT socketChanged();
    const quint64 closes = _socketCloses;
    std::optional<SyncAccount> account;
    try {
        QCoro::Task<std::optional<SyncAccount>> read = services->backend.readAccount();
        account = co_await std::move(read);
    } catch (...) {
        // An account that cannot be read cannot be used: no socket, no retry.
    }
    if (!self) {
        co_return;
    }
    if (closes != _socketCloses) {
        // Closed while the account was read (logout, end): the close stands.
        co_return;
    }
    _socketConnecting = false;
    const std::optional<SyncServerAddress>& address = services->endpoint.address();
    if (!account || !address || !shown()) {
        Q_EMIT socketChanged();
        co_return;
    }
    _chatReconnectTimer.stop();

    auto* socket =
        new ChatSocket(_durations.chatSocketPing, _durations.chatSocketPongTimeout, this);
    _chatSocket = socket;
    connect(socket, &ChatSocket::textReceived, this, &ChatState::_handleChatSocketMessage);
    // What arrived while no socket listened was announced to nobody.
    connect(socket, &ChatSocket::connected, this, &ChatState::_refreshEveryChatThread);
    connect(socket, &ChatSocket::ended, this, [this, socket] {
        if (socket == _chatSocket) {
            _scheduleChatSocketReconnect();
        }
    });
    socket->open(socketUrl(*address, account->session.token));
    Q_EMIT socketChanged();
}

void ChatState::dropSocket(bool close) {
    if (_chatSocket == nullptr) {
        return;
    }
    ChatSocket* socket = _chatSocket;
    _chatSocket = nullptr;
    disconnect(socket, nullptr, this, nullptr);
    if (close) {
        socket->close();
    }
    socket->deleteLater();
}

void ChatState::_scheduleChatSocketReconnect() {
    dropSocket(false);
    Q_EMIT socketChanged();
    if (!shown()) {
        return;
    }
    // A fixed delay and no limit: each attempt reads the stored account again, so a refreshed
    // session is picked up and a removed account ends the attempts.
    _chatReconnectTimer.start(_durations.chatSocketReconnect);
}

const QWebSocket* ChatState::chatSocket() const {
    return _chatSocket != nullptr ? &_chatSocket->webSocket() : nullptr;
}

void ChatState::_reconnectChatSocketNow() {
    // A connect under way uses the network as it is now; without a socket or a pending attempt
    // there is no account to reconnect.
    if (!shown() || _socketConnecting ||
        (_chatSocket == nullptr && !_chatReconnectTimer.isActive())) {
        return;
    }
    dropSocket(true);
    _chatReconnectTimer.stop();
    Q_EMIT socketChanged();
    detach(_connectChatSocket());
}

void ChatState::followNetworkChanges() {
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend()) {
        return;  // no backend on this platform: _reconnectChatSocketNow is its hook
    }
    QNetworkInformation* network = QNetworkInformation::instance();
    connect(network, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                if (reachability != QNetworkInformation::Reachability::Disconnected &&
                    reachability != QNetworkInformation::Reachability::Unknown) {
                    _reconnectChatSocketNow();
                }
            });
    connect(network, &QNetworkInformation::transportMediumChanged, this,
            [this] { _reconnectChatSocketNow(); });
}

void ChatState::_handleChatSocketMessage(const QString& frame) {
    if (!shown()) {
        return;
    }
    try {
        const Json message = BulkJsonParser::parse(frame.toUtf8());
        if (!message.is_object()) {
            return;
        }
        const auto type = message.find(chatprotocol::member::type);
        if (type == message.end() || !type->is_string() || *type != chatprotocol::chatMessageType) {
            return;
        }
    } catch (const std::exception&) {
        return;
    }
    _refreshEveryChatThread();
}

void ChatState::_closeChatSocket() {
    ++_socketCloses;
    _chatReconnectTimer.stop();
    const bool changed = _chatSocket != nullptr || _socketConnecting;
    _socketConnecting = false;
    dropSocket(true);
    if (changed) {
        Q_EMIT socketChanged();
    }
}

}  // namespace nimbral
