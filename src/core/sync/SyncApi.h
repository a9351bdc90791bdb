// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/models/TrustedDevice.h"
#include "core/sync/SyncRecords.h"
#include "core/sync/SyncServerAddress.h"
#include "core/sync/SyncSession.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace nimbral {

// The client of the sync service. Every call is awaited on the UI thread and either gives its
// result or throws SyncApiException (the service said no), SyncConnectionException (no answer in
// time, no connection) or FormatException (an answer of the wrong shape). Calls may overlap.
// Arguments are taken by value: they must outlive the suspension.
class SyncApi {
public:
    virtual ~SyncApi() = default;

    // Signs in (creating the account on first use) and asks for the latest vault: the session's
    // vaultVersion is the cloud's latest version, or 0 when it holds none.
    virtual QCoro::Task<SyncSession> connect(QString email, QString authPassword,
                                             QString deviceName, QString publicKey,
                                             QString encryptedVaultKey) = 0;
    // A new token; the vault version stays the old session's.
    virtual QCoro::Task<SyncSession> refreshSession(SyncSession session) = 0;
    virtual QCoro::Task<> changeSyncPassword(QString newPassword, SyncSession session) = 0;
    // Signs this device out: the service ends the session and forgets the device. A service
    // from before the call answers 404 (SyncApiException).
    virtual QCoro::Task<> logout(SyncSession session) = 0;
    virtual QCoro::Task<QList<TrustedDevice>> listDevices(SyncSession session) = 0;
    // The number of devices revoked.
    virtual QCoro::Task<qint64> revokeOtherDevices(QString authPassword, SyncSession session) = 0;
    // None when the service holds no vault yet.
    virtual QCoro::Task<std::optional<RemoteVault>> downloadLatestVault(SyncSession session) = 0;
    virtual QCoro::Task<std::optional<qint64>> latestVaultVersion(SyncSession session) = 0;
    // The version the service assigned; "VERSION_CONFLICT" when it holds one newer than the base.
    virtual QCoro::Task<qint64> uploadVault(qint64 baseVersion, EncryptedVaultBundle bundle,
                                            SyncSession session) = 0;
    virtual QCoro::Task<std::optional<ChatUser>> findChatUser(QString email,
                                                              SyncSession session) = 0;
    virtual QCoro::Task<> updateChatPublicKey(QString publicKey, SyncSession session) = 0;
    virtual QCoro::Task<ChatContact> createChatContact(QString displayName, QString email,
                                                       SyncSession session) = 0;
    // One page of the contact's messages, oldest first: the newest ones, or with `before` (a
    // message id of an earlier page) the ones before it. A service from before paging ignores
    // `before` and gives the newest page again.
    virtual QCoro::Task<QList<ChatMessage>> listChatMessages(QString contactId, SyncSession session,
                                                             QString before = QString()) = 0;
    virtual QCoro::Task<ChatMessage> sendChatMessage(QString clientMessageId, QString contactId,
                                                     QString encryptedPayload,
                                                     SyncSession session) = 0;

    // A client that sends every call to `address` instead of the shared endpoint's, for a sign-in
    // to an address that is only typed yet: nothing else goes there before it succeeds.
    virtual std::unique_ptr<SyncApi> at(SyncServerAddress address) = 0;

protected:
    SyncApi() = default;
    SyncApi(const SyncApi&) = default;
    SyncApi& operator=(const SyncApi&) = default;
};

}  // namespace nimbral
