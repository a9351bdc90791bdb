// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/sync/HttpSyncApi.h"

#include "core/crypto/Sha256.h"
#include "core/json/CompactJsonWriter.h"
#include "core/json/JsonFields.h"
#include "core/json/LargeBuffers.h"
#include "core/sync/ChatProtocol.h"
#include "core/sync/SyncAnswers.h"
#include "core/sync/SyncApiException.h"
#include "core/sync/SyncEndpoint.h"
#include "core/worker/OffThread.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>

namespace nimbral {

namespace {

// The value of a query parameter in form encoding: UTF-8, letters, digits and "-._~" as they
// are, a space as "+", every other byte as %XX (so "+" itself becomes %2B).
QString formEncoded(const QString& value) {
    QByteArray encoded = QUrl::toPercentEncoding(value, QByteArrayLiteral(" "));
    encoded.replace(' ', '+');
    return QString::fromLatin1(encoded);
}

// A request body of text members, in the order given.
QByteArray textBody(std::initializer_list<std::pair<const char*, const QString&>> members) {
    QByteArray body;
    CompactJsonWriter writer(body);
    writer.beginObject();
    for (const auto& [key, value] : members) {
        writer.key(key);
        writer.text(value);
    }
    writer.endObject();
    return body;
}

// Describes a failed exchange without the address, which may carry an e-mail in its query.
std::string connectionFailure(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
            return "connection refused";
        case QNetworkReply::HostNotFoundError:
            return "host not found";
        case QNetworkReply::RemoteHostClosedError:
            return "connection closed by the service";
        case QNetworkReply::SslHandshakeFailedError:
            return "TLS handshake failed";
        default:
            return "network error " + std::to_string(int(error));
    }
}

// Errors of the connection, a proxy or the HTTP framing, as opposed to those that Qt derives
// from an answer's status (400 among them gives ProtocolInvalidOperationError).
bool isConnectionError(QNetworkReply::NetworkError error) {
    const int code = int(error);
    return (code > 0 && code < 200) || error == QNetworkReply::ProtocolUnknownError ||
           error == QNetworkReply::ProtocolFailure;
}

// Ends a reply that the exchange no longer waits for and frees it later.
struct ReplyGuard {
    QPointer<QNetworkReply> reply;
    explicit ReplyGuard(QNetworkReply* r) : reply(r) {}
    ReplyGuard(const ReplyGuard&) = delete;
    ReplyGuard& operator=(const ReplyGuard&) = delete;
    ~ReplyGuard() {
        if (reply) {
            if (!reply->isFinished()) {
                reply->abort();
            }
            reply->deleteLater();
        }
    }
};

}  // namespace

HttpSyncApi::HttpSyncApi(QNetworkAccessManager& network, const SyncEndpoint& endpoint,
                         Limits limits, Clock clock)
    : _network(network), _endpoint(endpoint), _limits(limits), _clock(std::move(clock)) {}

HttpSyncApi::HttpSyncApi(QNetworkAccessManager& network,
                         std::unique_ptr<const SyncEndpoint> ownEndpoint, Limits limits,
                         Clock clock)
    : _network(network),
      _ownEndpoint(std::move(ownEndpoint)),
      _endpoint(*_ownEndpoint),
      _limits(limits),
      _clock(std::move(clock)) {}

std::unique_ptr<SyncApi> HttpSyncApi::at(SyncServerAddress address) {
    // The constructor is private, out of make_unique's reach.
    return std::unique_ptr<SyncApi>(new HttpSyncApi(
        _network, std::make_unique<const SyncEndpoint>(std::move(address)), _limits, _clock));
}

QCoro::Task<HttpSyncApi::Exchange> HttpSyncApi::_exchange(QByteArray method, QString pathAndQuery,
                                                          std::optional<QByteArray> body,
                                                          std::optional<SyncSession> session,
                                                          qint64 maxAnswerBytes) {
    const std::optional<SyncServerAddress>& address = _endpoint.address();
    if (!address) {
        throw SyncConnectionException("no sync service address is set");
    }
    QNetworkRequest request(address->url().resolved(QUrl(pathAndQuery)));
    request.setRawHeader("accept", "application/json");
    request.setRawHeader("content-type", "application/json");
    if (session) {
        request.setRawHeader("authorization", "Bearer " + session->token.toUtf8());
    }
    // A redirect is answered like any other non-2xx status: the bearer token and the bundle go
    // to the address the user chose and nowhere else.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    QNetworkReply* reply = nullptr;
    if (body) {
        reply = _network.sendCustomRequest(request, method, *body);
        body.reset();
    } else if (method == "GET") {
        reply = _network.sendCustomRequest(request, method);
    } else {
        // A bodiless POST still says that its body is empty.
        reply = _network.sendCustomRequest(request, method, QByteArray());
    }
    const ReplyGuard guard(reply);

    // One timer for both limits: up to the response head, then up to the end of the body.
    bool timedOut = false;
    bool tooLong = false;
    bool headSeen = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    // The body is taken as it arrives, into one buffer sized from the head: reading it whole at
    // the end copied a vault's 190 MB on this thread in one piece, growing the buffer as it went.
    // A body that would grow past its limit ends the exchange before the bytes are kept, so an
    // answer without end costs no more than the limit.
    QByteArray received;
    const auto take = [&received, &tooLong, reply, maxAnswerBytes] {
        const qint64 available = reply->bytesAvailable();
        if (available <= 0 || tooLong) {
            return;
        }
        if (available > maxAnswerBytes - received.size()) {
            tooLong = true;
            reply->abort();  // resumes the exchange: nothing of this frame is touched after it
            return;
        }
        const qsizetype before = received.size();
        received.resize(before + qsizetype(available));
        const qint64 read = reply->read(received.data() + before, available);
        received.resize(before + qsizetype(std::max<qint64>(read, 0)));
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &limit, [&] {
        if (!headSeen) {
            headSeen = true;
            limit.start(_limits.responseBody);
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (length > maxAnswerBytes) {
                // Refused before its first byte is read.
                tooLong = true;
                reply->abort();
                return;
            }
            // Address space only: pages are used as the bytes arrive.
            if (length > 0) {
                largebuffers::reserve(received, qsizetype(length));
            }
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &limit, take);
    limit.start(_limits.responseHead);
    co_await reply;
    limit.stop();
    take();

    if (tooLong) {
        throw SyncConnectionException("the answer is longer than its limit");
    }
    if (timedOut) {
        throw SyncConnectionException("no answer within the time limit");
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || isConnectionError(reply->error())) {
        throw SyncConnectionException(connectionFailure(reply->error()));
    }
    co_return Exchange{.status = status.toInt(), .body = std::move(received)};
}

QCoro::Task<Json> HttpSyncApi::_requestJson(QByteArray method, QString pathAndQuery,
                                            std::optional<QByteArray> body,
                                            std::optional<SyncSession> session,
                                            std::optional<qint64> maxAnswerBytes) {
    auto exchange =
        _exchange(std::move(method), std::move(pathAndQuery), std::move(body), std::move(session),
                  maxAnswerBytes.value_or(_limits.smallAnswerBytes));
    const Exchange answer = co_await std::move(exchange);
    co_return syncanswers::answerObject(answer.status, answer.body);
}

QString HttpSyncApi::_bundleNonce(const EncryptedVaultBundle& bundle) {
    if (bundle.vault != nullptr && bundle.vault->is_object()) {
        const Json* found = json::optionalMember(*bundle.vault, "nonce");
        if (found == nullptr) {
            found = json::optionalMember(*bundle.vault, "iv");
        }
        if (found != nullptr && found->is_string()) {
            return json::toQString(*found);
        }
    }
    return bundle.updatedAt.toString();
}

QCoro::Task<SyncSession> HttpSyncApi::connect(QString email, QString authPassword,
                                              QString deviceName, QString publicKey,
                                              QString encryptedVaultKey) {
    auto call = _requestJson("POST", QStringLiteral("/auth/connect"),
                             textBody({{"email", email},
                                       {"authPassword", authPassword},
                                       {"deviceName", deviceName},
                                       {"publicKey", publicKey},
                                       {"encryptedVaultKey", encryptedVaultKey}}),
                             std::nullopt);
    const Json answer = co_await std::move(call);
    const SyncSession session = syncanswers::session(answer, 0);
    auto download = downloadLatestVault(session);
    const std::optional<RemoteVault> remote = co_await std::move(download);
    co_return session.copyWith(remote ? remote->version : 0);
}

QCoro::Task<SyncSession> HttpSyncApi::refreshSession(SyncSession session) {
    const qint64 vaultVersion = session.vaultVersion;
    auto call =
        _requestJson("POST", QStringLiteral("/auth/refresh"), std::nullopt, std::move(session));
    const Json answer = co_await std::move(call);
    co_return syncanswers::session(answer, vaultVersion);
}

QCoro::Task<> HttpSyncApi::changeSyncPassword(QString newPassword, SyncSession session) {
    auto call = _requestJson("POST", QStringLiteral("/auth/sync-password"),
                             textBody({{"authPassword", newPassword}}), std::move(session));
    co_await std::move(call);
}

QCoro::Task<> HttpSyncApi::logout(SyncSession session) {
    auto call =
        _requestJson("POST", QStringLiteral("/auth/logout"), std::nullopt, std::move(session));
    co_await std::move(call);
}

QCoro::Task<QList<TrustedDevice>> HttpSyncApi::listDevices(SyncSession session) {
    auto call = _requestJson("GET", QStringLiteral("/devices"), std::nullopt, std::move(session));
    const Json answer = co_await std::move(call);
    co_return syncanswers::devices(answer, _clock);
}

QCoro::Task<qint64> HttpSyncApi::revokeOtherDevices(QString authPassword, SyncSession session) {
    auto call = _requestJson("POST", QStringLiteral("/devices/revoke-others"),
                             textBody({{"authPassword", authPassword}}), std::move(session));
    const Json answer = co_await std::move(call);
    co_return syncanswers::revokedCount(answer);
}

QCoro::Task<std::optional<RemoteVault>> HttpSyncApi::downloadLatestVault(SyncSession session) {
    auto exchange = _exchange("GET", QStringLiteral("/vault/latest"), std::nullopt,
                              std::move(session), _limits.vaultAnswerBytes);
    Exchange answer = co_await std::move(exchange);
    auto read = runOffThread([status = answer.status, body = std::move(answer.body)]() mutable {
        return syncanswers::remoteVault(status, std::move(body));
    });
    std::optional<RemoteVault> remote = co_await std::move(read);
    co_return remote;
}

QCoro::Task<std::optional<qint64>> HttpSyncApi::latestVaultVersion(SyncSession session) {
    std::optional<Json> answer;
    try {
        auto call = _requestJson("GET", QStringLiteral("/vault/latest-version"), std::nullopt,
                                 std::move(session));
        answer = co_await std::move(call);
    } catch (const SyncApiException& e) {
        // The service keeps no vault for this account yet.
        if (e.statusCode() != 404) {
            throw;
        }
    }
    if (!answer) {
        co_return std::nullopt;
    }
    co_return syncanswers::latestVersion(*answer);
}

QCoro::Task<qint64> HttpSyncApi::uploadVault(qint64 baseVersion, EncryptedVaultBundle bundle,
                                             SyncSession session) {
    // The bundle's text is written a megabyte at a time straight into the request body (escaped
    // as the JSON string it travels in) and hashed as it passes: no copy of the whole text is
    // held beside the bundle and the body.
    auto prepare = runOffThread([baseVersion, bundle = std::move(bundle)] {
        QByteArray body;
        largebuffers::reserve(body, bundle.jsonTextSizeBound() + 4096);
        body.append(R"({"baseVersion":)");
        body.append(QByteArray::number(baseVersion));
        body.append(R"(,"encryptedBlob":")");
        Sha256 hash;
        QByteArray piece;
        CompactJsonWriter blob(piece, [&](QByteArrayView part) {
            hash.add(part);
            appendJsonEscaped(body, part);
        });
        bundle.writeJson(blob);
        blob.finish();
        body.append(R"(","blobNonce":")");
        appendJsonEscaped(body, _bundleNonce(bundle).toUtf8());
        body.append(R"(","blobHash":")");
        body.append(hash.result().toHex());
        body.append(R"("})");
        return body;
    });
    QByteArray body = co_await std::move(prepare);
    auto call = _requestJson("POST", QStringLiteral("/vault/versions"), std::move(body),
                             std::move(session));
    const Json answer = co_await std::move(call);
    co_return syncanswers::uploadedVersion(answer);
}

namespace {

// A chat path with its query: the parameters' values form-encoded, in the order given.
QString chatPath(const char* path,
                 std::initializer_list<std::pair<const char*, const QString&>> parameters) {
    QString target = QString::fromLatin1(path);
    QLatin1Char separator('?');
    for (const auto& [name, value] : parameters) {
        target += separator + QString::fromLatin1(name) + QLatin1Char('=') + formEncoded(value);
        separator = QLatin1Char('&');
    }
    return target;
}

}  // namespace

QCoro::Task<std::optional<ChatUser>> HttpSyncApi::findChatUser(QString email, SyncSession session) {
    using namespace chatprotocol;
    auto call = _requestJson("GET", chatPath(usersPath, {{emailParameter, email}}), std::nullopt,
                             std::move(session));
    const Json answer = co_await std::move(call);
    co_return syncanswers::chatUser(answer);
}

QCoro::Task<> HttpSyncApi::updateChatPublicKey(QString publicKey, SyncSession session) {
    using namespace chatprotocol;
    auto call = _requestJson("POST", QString::fromLatin1(identityPath),
                             textBody({{member::publicKey, publicKey}}), std::move(session));
    co_await std::move(call);
}

QCoro::Task<ChatContact> HttpSyncApi::createChatContact(QString displayName, QString email,
                                                        SyncSession session) {
    using namespace chatprotocol;
    auto call = _requestJson("POST", QString::fromLatin1(contactsPath),
                             textBody({{member::email, email}, {member::displayName, displayName}}),
                             std::move(session));
    const Json answer = co_await std::move(call);
    co_return syncanswers::chatContact(json::requiredObject(answer, member::contact));
}

QCoro::Task<QList<ChatMessage>> HttpSyncApi::listChatMessages(QString contactId,
                                                              SyncSession session, QString before) {
    using namespace chatprotocol;
    const QString path =
        before.isEmpty()
            ? chatPath(messagesPath, {{contactIdParameter, contactId}})
            : chatPath(messagesPath, {{contactIdParameter, contactId}, {beforeParameter, before}});
    auto exchange =
        _exchange("GET", path, std::nullopt, std::move(session), _limits.chatMessagesAnswerBytes);
    Exchange answer = co_await std::move(exchange);
    // A page may hold megabytes of envelopes: read on the thread pool, not the UI thread.
    auto read = runOffThread([status = answer.status, body = std::move(answer.body)] {
        return syncanswers::chatMessages(syncanswers::answerObject(status, body));
    });
    QList<ChatMessage> messages = co_await std::move(read);
    co_return messages;
}

QCoro::Task<ChatMessage> HttpSyncApi::sendChatMessage(QString clientMessageId, QString contactId,
                                                      QString encryptedPayload,
                                                      SyncSession session) {
    using namespace chatprotocol;
    auto call = _requestJson("POST", QString::fromLatin1(messagesPath),
                             textBody({{member::contactId, contactId},
                                       {member::encryptedPayload, encryptedPayload},
                                       {member::clientMessageId, clientMessageId}}),
                             std::move(session));
    const Json answer = co_await std::move(call);
    co_return syncanswers::chatMessage(json::requiredObject(answer, member::message));
}

}  // namespace nimbral
