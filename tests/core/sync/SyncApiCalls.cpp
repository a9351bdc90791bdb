// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "SyncApiCalls.h"

#include "core/json/FormatException.h"
#include "core/sync/SyncApiException.h"
#include "support/sync/AwaitTask.h"
#include "support/test_paths.h"

#include <QStringList>

#include <stdexcept>

namespace nimbral::test {

namespace {

QString text(const SyncSession& session) {
    return QStringLiteral("session %1/%2/%3 expires %4 version %5")
        .arg(session.userId, session.deviceId, session.token, session.expiresAt.toString())
        .arg(session.vaultVersion);
}

QString text(const TrustedDevice& device) {
    return QStringLiteral("%1 '%2'%3%4%5 seen %6")
        .arg(device.id, device.name, device.current ? QStringLiteral(" current") : QString(),
             device.revoked ? QStringLiteral(" revoked") : QString(),
             device.serverManaged ? QStringLiteral(" managed") : QString(),
             device.lastSeenAt.toString());
}

QString text(const ChatMessage& message) {
    return QStringLiteral("%1 from %2 '%3' client '%4' at %5")
        .arg(message.id, message.senderUserId, message.encryptedPayload, message.clientMessageId,
             message.createdAt.toString());
}

template <typename Record>
QString listText(const QList<Record>& records) {
    QStringList parts;
    for (const Record& record : records) {
        parts.append(text(record));
    }
    return QLatin1Char('[') + parts.join(QStringLiteral("; ")) + QLatin1Char(']');
}

QList<SyncApiCall> makeCalls() {
    return {
        {"connect",
         [](SyncApi& api, SyncSession) -> QCoro::Task<QString> {
             auto task =
                 api.connect(QStringLiteral("ann@example.com"), QStringLiteral("sync-pass-1"),
                             QStringLiteral("PC"), QStringLiteral("desktop-client:PC"),
                             QStringLiteral("local-device-package:PC"));
             const SyncSession session = co_await std::move(task);
             co_return text(session);
         }},
        {"refreshSession",
         [](SyncApi& api, SyncSession session) -> QCoro::Task<QString> {
             auto task = api.refreshSession(session);
             const SyncSession refreshed = co_await std::move(task);
             co_return text(refreshed);
         }},
        {"changeSyncPassword",
         [](SyncApi& api, SyncSession session) -> QCoro::Task<QString> {
             auto task = api.changeSyncPassword(QStringLiteral("new-pass-2"), session);
             co_await std::move(task);
             co_return QStringLiteral("done");
         }},
        {"logout",
         [](SyncApi& api, SyncSession session) -> QCoro::Task<QString> {
             auto task = api.logout(session);
             co_await std::move(task);
             co_return QStringLiteral("done");
         }},
        {"listDevices",
         [](SyncApi& api, SyncSession session) -> QCoro::Task<QString> {
             auto task = api.listDevices(session);
             const QList<TrustedDevice> devices = co_await std::move(task);
             co_return listText(devices);
         }},
        {"revokeOtherDevices",
         [](SyncApi& api, SyncSession session) -> QCoro::Task<QString> {
             auto task = api.revokeOtherDevices(QStringLiteral("sync-pass-1"), session);
             const qint64 count = co_await std::move(task);
             co_return QString::number(count);
         }},
        {"downloadLatestVault",
         [](SyncApi& api, SyncSession session) -> QCoro::Task<QString> {
             auto task = api.downloadLatestVault(session);
             const std::optional<RemoteVault> remote = co_await std::move(task);
             co_return remote ? QStringLiteral("vault %1 of %2")
                                    .arg(remote->version)
                                    .arg(remote->bundle.updatedAt.toString())
                              : QStringLiteral("none");
         }},
        {"latestVaultVersion",
         [](SyncApi& api, SyncSession session) -> QCoro::Task<QString> {
             auto task = api.latestVaultVersion(session);
             const std::optional<qint64> version = co_await std::move(task);
             co_return version ? QString::number(*version) : QStringLiteral("none");
         }},
        {"uploadVault",
         [](SyncApi& api, SyncSession session) -> QCoro::Task<QString> {
             auto task = api.uploadVault(3, callBundle(), session);
             const qint64 version = co_await std::move(task);
             co_return QString::number(version);
         }},
        {"findChatUser",
         [](SyncApi& api, SyncSession session) -> QCoro::Task<QString> {
             auto task = api.findChatUser(QStringLiteral("bob+chat @example.com"), session);
             const std::optional<ChatUser> user = co_await std::move(task);
             co_return !user   ? QStringLiteral("none")
             : user->publicKey ? QStringLiteral("user key ") + *user->publicKey
                               : QStringLiteral("user without key");
         }},
        {"updateChatPublicKey",
         [](SyncApi& api, SyncSession session) -> QCoro::Task<QString> {
             auto task = api.updateChatPublicKey(QStringLiteral("chat-key"), session);
             co_await std::move(task);
             co_return QStringLiteral("done");
         }},
        {"createChatContact",
         [](SyncApi& api, SyncSession session) -> QCoro::Task<QString> {
             auto task = api.createChatContact(QStringLiteral("Bob"),
                                               QStringLiteral("bob@example.com"), session);
             const ChatContact contact = co_await std::move(task);
             co_return QStringLiteral("contact ") + contact.id;
         }},
        {"listChatMessages",
         [](SyncApi& api, SyncSession session) -> QCoro::Task<QString> {
             auto task = api.listChatMessages(QStringLiteral("contact-1"), session);
             const QList<ChatMessage> messages = co_await std::move(task);
             co_return listText(messages);
         }},
        {"sendChatMessage",
         [](SyncApi& api, SyncSession session) -> QCoro::Task<QString> {
             auto task =
                 api.sendChatMessage(QStringLiteral("client-1"), QStringLiteral("contact-1"),
                                     QStringLiteral("payload-1"), session);
             const ChatMessage message = co_await std::move(task);
             co_return text(message);
         }},
    };
}

}  // namespace

const QList<SyncApiCall>& everySyncApiCall() {
    static const QList<SyncApiCall> calls = makeCalls();
    return calls;
}

const SyncApiCall& syncApiCall(const char* name) {
    for (const SyncApiCall& call : everySyncApiCall()) {
        if (qstrcmp(call.name, name) == 0) {
            return call;
        }
    }
    throw std::invalid_argument(std::string("no call named ") + name);
}

EncryptedVaultBundle callBundle() {
    return EncryptedVaultBundle::fromJsonText(readFixture(QStringLiteral("reference-bundle.json")));
}

QString outcomeOf(SyncApi& api, const SyncApiCall& call, const SyncSession& session) {
    try {
        return awaitTask(call.run(api, session));
    } catch (const SyncApiException& e) {
        QString text = QString::fromStdString(e.what());
        if (e.message()) {
            text += QStringLiteral("; message ") + *e.message();
        }
        return text;
    } catch (const FormatException&) {
        return QStringLiteral("FormatException");
    } catch (const SyncConnectionException&) {
        return QStringLiteral("SyncConnectionException");
    }
}

}  // namespace nimbral::test
