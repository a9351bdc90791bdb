// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/sync/SyncApi.h"

#include <QHash>
#include <QObject>
#include <QPair>
#include <QStringList>

#include <exception>
#include <functional>

namespace nimbral::test {

// A scripted sync service for the timing and failure tables of the sync flows (the flows
// themselves are tested against a real service). Every call is logged by operation name; a
// failure set in `failures` for an operation is thrown by its next call. While `holdLatest` is
// set, latestVaultVersion waits for releaseLatest(). A client of at() passes every call on to
// this fake and records its address in `addressesUsed` first.
class FakeSyncApi : public QObject, public SyncApi {
    Q_OBJECT

public:
    QStringList calls;
    QHash<QString, std::exception_ptr> failures;
    // The address text of every call made through a client of at(), in the order of the calls.
    QStringList addressesUsed;
    // The token each operation was last called with.
    QHash<QString, QString> tokensUsed;

    // The cloud: its latest vault (none = empty) and what an upload stores.
    std::optional<RemoteVault> cloud;
    QList<qint64> uploadedBases;
    QList<EncryptedVaultBundle> uploaded;
    QList<TrustedDevice> devices;
    qint64 revokedCount = 0;
    SyncSession session{
        .userId = QStringLiteral("user-1"),
        .deviceId = QStringLiteral("device-1"),
        .token = QStringLiteral("token-1"),
        .expiresAt = Timestamp::fromMicrosecondsSinceEpoch(4'000'000'000'000'000, true),
        .vaultVersion = 0};
    // The token a refresh gives.
    QString refreshedToken = QStringLiteral("token-2");
    bool holdLatest = false;
    int waiting = 0;
    // Called as a logout arrives, before its failure (if any) is thrown.
    std::function<void()> onLogout;

    // The chat side: users by e-mail, the relayed messages per contact id (what a send stores
    // and a list gives), the contacts created (display name, e-mail). While `holdChatMessages`
    // is set, listChatMessages waits for releaseChatMessages() and then answers with what the
    // service holds at that moment.
    QHash<QString, ChatUser> chatUsers;
    QHash<QString, QList<ChatMessage>> chatMessages;
    QList<QPair<QString, QString>> createdContacts;
    QString createdContactId = QStringLiteral("contact-1");
    bool holdChatMessages = false;
    int waitingChatMessages = 0;
    // A list gives at most this many messages, the newest before its `before` message (the
    // newest of all when it is not listed, as a service from before paging would); every list's
    // `before` ("" for the newest page), in order.
    qsizetype chatPageSize = 200;
    QStringList chatPagesAsked;
    // As a service from before paging: `before` is ignored.
    bool chatPagesIgnoreBefore = false;

    void releaseLatest() { Q_EMIT latestReleased(); }
    void releaseChatMessages() { Q_EMIT chatMessagesReleased(); }
    // Forgets the calls and empties the cloud.
    void reset() {
        calls.clear();
        addressesUsed.clear();
        failures.clear();
        cloud.reset();
        uploadedBases.clear();
        uploaded.clear();
    }

    QCoro::Task<SyncSession> connect(QString email, QString authPassword, QString deviceName,
                                     QString publicKey, QString encryptedVaultKey) override;
    QCoro::Task<SyncSession> refreshSession(SyncSession session) override;
    QCoro::Task<> changeSyncPassword(QString newPassword, SyncSession session) override;
    QCoro::Task<> logout(SyncSession session) override;
    QCoro::Task<QList<TrustedDevice>> listDevices(SyncSession session) override;
    QCoro::Task<qint64> revokeOtherDevices(QString authPassword, SyncSession session) override;
    QCoro::Task<std::optional<RemoteVault>> downloadLatestVault(SyncSession session) override;
    QCoro::Task<std::optional<qint64>> latestVaultVersion(SyncSession session) override;
    QCoro::Task<qint64> uploadVault(qint64 baseVersion, EncryptedVaultBundle bundle,
                                    SyncSession session) override;
    QCoro::Task<std::optional<ChatUser>> findChatUser(QString email, SyncSession session) override;
    QCoro::Task<> updateChatPublicKey(QString publicKey, SyncSession session) override;
    QCoro::Task<ChatContact> createChatContact(QString displayName, QString email,
                                               SyncSession session) override;
    QCoro::Task<QList<ChatMessage>> listChatMessages(QString contactId, SyncSession session,
                                                     QString before = QString()) override;
    QCoro::Task<ChatMessage> sendChatMessage(QString clientMessageId, QString contactId,
                                             QString encryptedPayload,
                                             SyncSession session) override;
    // The client must not outlive this fake.
    std::unique_ptr<SyncApi> at(SyncServerAddress address) override;

Q_SIGNALS:
    void latestReleased();
    void chatMessagesReleased();

private:
    // Logs the call and throws the failure set for it, if any.
    void enter(const QString& operation);
};

}  // namespace nimbral::test
