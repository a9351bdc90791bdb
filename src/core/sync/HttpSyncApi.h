// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/json/Json.h"
#include "core/models/Clock.h"
#include "core/sync/SyncAnswerLimits.h"
#include "core/sync/SyncApi.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace nimbral {

class SyncEndpoint;

// How long a call to the sync service may take and how long its answer may be; tests shorten
// these.
struct HttpSyncApiLimits {
    // From sending the request to the end of the response head.
    std::chrono::milliseconds responseHead{20'000};
    // From the response head to the end of its body.
    std::chrono::milliseconds responseBody{20'000};
    // The answer bodies, in bytes as they arrive (after any content decoding): the latest vault,
    // a page of chat messages, and every other answer.
    qint64 vaultAnswerBytes = syncanswerlimits::vaultAnswerBytes;
    qint64 chatMessagesAnswerBytes = syncanswerlimits::chatMessagesAnswerBytes;
    qint64 smallAnswerBytes = syncanswerlimits::smallAnswerBytes;
};

// SyncApi over HTTP: one JSON request per call (two for connect), to the address the endpoint
// holds at the moment of the call. Redirects are not followed and TLS errors are never
// ignored. Serialising and hashing a bundle for upload and reading a downloaded one run on
// Qt's thread pool, since a vault with large files is hundreds of megabytes of JSON.
// Holds no mutable state: calls may overlap. Lives on the UI thread, like the network manager.
class HttpSyncApi final : public SyncApi {
public:
    using Limits = HttpSyncApiLimits;

    // The network manager and the endpoint are shared for the run and must outlive this client.
    // The clock stands in for a device's last-seen time when the service gives none.
    HttpSyncApi(QNetworkAccessManager& network, const SyncEndpoint& endpoint,
                Limits limits = Limits{}, Clock clock = localClock());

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
    // Shares this client's network manager, limits and clock.
    std::unique_ptr<SyncApi> at(SyncServerAddress address) override;

private:
    // A client of at(): it owns the endpoint it reads.
    HttpSyncApi(QNetworkAccessManager& network, std::unique_ptr<const SyncEndpoint> ownEndpoint,
                Limits limits, Clock clock);

    // The status and the whole body of one exchange.
    struct Exchange {
        int status = 0;
        QByteArray body;
    };

    // One request. body is the serialised JSON object, or none for a request without a body;
    // the bearer token is sent when a session is given. Throws SyncConnectionException when no
    // address is set, no HTTP answer comes, a time limit passes, or the answer's body is longer
    // than maxAnswerBytes (declared so or found so while it arrives: it is never read whole).
    QCoro::Task<Exchange> _exchange(QByteArray method, QString pathAndQuery,
                                    std::optional<QByteArray> body,
                                    std::optional<SyncSession> session, qint64 maxAnswerBytes);
    // One call: the exchange, then its answer object (a 2xx one) or its SyncApiException.
    // maxAnswerBytes is the small answers' limit unless given.
    QCoro::Task<Json> _requestJson(QByteArray method, QString pathAndQuery,
                                   std::optional<QByteArray> body,
                                   std::optional<SyncSession> session,
                                   std::optional<qint64> maxAnswerBytes = std::nullopt);

    // The blobNonce of an upload: the bundle's vault nonce, else its iv when the nonce is absent
    // or null; when the value so found is not text, the bundle's updatedAt text.
    static QString _bundleNonce(const EncryptedVaultBundle& bundle);

    QNetworkAccessManager& _network;
    // Set only for a client of at(); declared before _endpoint, which then refers to it.
    std::unique_ptr<const SyncEndpoint> _ownEndpoint;
    const SyncEndpoint& _endpoint;
    Limits _limits;
    Clock _clock;
};

}  // namespace nimbral
