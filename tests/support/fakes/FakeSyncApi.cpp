// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/fakes/FakeSyncApi.h"

#include <algorithm>

#include <QCoro/QCoroSignal>

namespace nimbral::test {

namespace {

// Hands every call to the fake as it is, after noting the address it was meant for.
class AddressedFakeSyncApi final : public SyncApi {
public:
    AddressedFakeSyncApi(FakeSyncApi& fake, SyncServerAddress address)
        : _fake(fake), _address(std::move(address)) {}

    QCoro::Task<SyncSession> connect(QString email, QString authPassword, QString deviceName,
                                     QString publicKey, QString encryptedVaultKey) override {
        note();
        return _fake.connect(std::move(email), std::move(authPassword), std::move(deviceName),
                             std::move(publicKey), std::move(encryptedVaultKey));
    }
    QCoro::Task<SyncSession> refreshSession(SyncSession session) override {
        note();
        return _fake.refreshSession(std::move(session));
    }
    QCoro::Task<> changeSyncPassword(QString newPassword, SyncSession session) override {
        note();
        return _fake.changeSyncPassword(std::move(newPassword), std::move(session));
    }
    QCoro::Task<> logout(SyncSession session) override {
        note();
        return _fake.logout(std::move(session));
    }
    QCoro::Task<QList<TrustedDevice>> listDevices(SyncSession session) override {
        note();
        return _fake.listDevices(std::move(session));
    }
    QCoro::Task<qint64> revokeOtherDevices(QString authPassword, SyncSession session) override {
        note();
        return _fake.revokeOtherDevices(std::move(authPassword), std::move(session));
    }
    QCoro::Task<std::optional<RemoteVault>> downloadLatestVault(SyncSession session) override {
        note();
        return _fake.downloadLatestVault(std::move(session));
    }
    QCoro::Task<std::optional<qint64>> latestVaultVersion(SyncSession session) override {
        note();
        return _fake.latestVaultVersion(std::move(session));
    }
    QCoro::Task<qint64> uploadVault(qint64 baseVersion, EncryptedVaultBundle bundle,
                                    SyncSession session) override {
        note();
        return _fake.uploadVault(baseVersion, std::move(bundle), std::move(session));
    }
    QCoro::Task<std::optional<ChatUser>> findChatUser(QString email, SyncSession session) override {
        note();
        return _fake.findChatUser(std::move(email), std::move(session));
    }
    QCoro::Task<> updateChatPublicKey(QString publicKey, SyncSession session) override {
        note();
        return _fake.updateChatPublicKey(std::move(publicKey), std::move(session));
    }
    QCoro::Task<ChatContact> createChatContact(QString displayName, QString email,
                                               SyncSession session) override {
        note();
        return _fake.createChatContact(std::move(displayName), std::move(email),
                                       std::move(session));
    }
    QCoro::Task<QList<ChatMessage>> listChatMessages(QString contactId, SyncSession session,
                                                     QString before) override {
        note();
        return _fake.listChatMessages(std::move(contactId), std::move(session), std::move(before));
    }
    QCoro::Task<ChatMessage> sendChatMessage(QString clientMessageId, QString contactId,
                                             QString encryptedPayload,
                                             SyncSession session) override {
        note();
        return _fake.sendChatMessage(std::move(clientMessageId), std::move(contactId),
                                     std::move(encryptedPayload), std::move(session));
    }
    std::unique_ptr<SyncApi> at(SyncServerAddress address) override {
        return _fake.at(std::move(address));
    }

private:
    void note() { _fake.addressesUsed.append(_address.text()); }

    FakeSyncApi& _fake;
    SyncServerAddress _address;
};

}  // namespace

std::unique_ptr<SyncApi> FakeSyncApi::at(SyncServerAddress address) {
    return std::make_unique<AddressedFakeSyncApi>(*this, std::move(address));
}

void FakeSyncApi::enter(const QString& operation) {
    calls.append(operation);
    if (std::exception_ptr failure = failures.take(operation)) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<SyncSession> FakeSyncApi::connect(QString, QString, QString, QString, QString) {
    enter(QStringLiteral("connect"));
    co_return session.copyWith(cloud ? cloud->version : 0);
}

QCoro::Task<SyncSession> FakeSyncApi::refreshSession(SyncSession old) {
    enter(QStringLiteral("refreshSession"));
    SyncSession fresh = old;
    fresh.token = refreshedToken;
    fresh.expiresAt = session.expiresAt;
    co_return fresh;
}

QCoro::Task<> FakeSyncApi::changeSyncPassword(QString, SyncSession session) {
    tokensUsed.insert(QStringLiteral("changeSyncPassword"), session.token);
    enter(QStringLiteral("changeSyncPassword"));
    co_return;
}

QCoro::Task<> FakeSyncApi::logout(SyncSession session) {
    tokensUsed.insert(QStringLiteral("logout"), session.token);
    if (onLogout) {
        onLogout();
    }
    enter(QStringLiteral("logout"));
    co_return;
}

QCoro::Task<QList<TrustedDevice>> FakeSyncApi::listDevices(SyncSession) {
    enter(QStringLiteral("listDevices"));
    co_return QList<TrustedDevice>(devices);
}

QCoro::Task<qint64> FakeSyncApi::revokeOtherDevices(QString, SyncSession session) {
    tokensUsed.insert(QStringLiteral("revokeOtherDevices"), session.token);
    enter(QStringLiteral("revokeOtherDevices"));
    co_return qint64(revokedCount);
}

QCoro::Task<std::optional<RemoteVault>> FakeSyncApi::downloadLatestVault(SyncSession) {
    enter(QStringLiteral("downloadLatestVault"));
    co_return std::optional<RemoteVault>(cloud);
}

QCoro::Task<std::optional<qint64>> FakeSyncApi::latestVaultVersion(SyncSession) {
    enter(QStringLiteral("latestVaultVersion"));
    if (holdLatest) {
        ++waiting;
        auto release = qCoro(this, &FakeSyncApi::latestReleased);
        co_await std::move(release);
        --waiting;
    }
    if (!cloud) {
        co_return std::nullopt;
    }
    co_return qint64(cloud->version);
}

QCoro::Task<qint64> FakeSyncApi::uploadVault(qint64 baseVersion, EncryptedVaultBundle bundle,
                                             SyncSession) {
    enter(QStringLiteral("uploadVault"));
    uploadedBases.append(baseVersion);
    uploaded.append(bundle);
    const qint64 version = (cloud ? cloud->version : 0) + 1;
    cloud = RemoteVault{.version = version, .bundle = std::move(bundle)};
    co_return version;
}

QCoro::Task<std::optional<ChatUser>> FakeSyncApi::findChatUser(QString email, SyncSession) {
    enter(QStringLiteral("findChatUser"));
    const auto found = chatUsers.constFind(email);
    if (found == chatUsers.constEnd()) {
        co_return std::nullopt;
    }
    co_return ChatUser(*found);
}

QCoro::Task<> FakeSyncApi::updateChatPublicKey(QString, SyncSession) {
    enter(QStringLiteral("updateChatPublicKey"));
    co_return;
}

QCoro::Task<ChatContact> FakeSyncApi::createChatContact(QString displayName, QString email,
                                                        SyncSession) {
    enter(QStringLiteral("createChatContact"));
    createdContacts.append({displayName, email});
    co_return ChatContact{.id = createdContactId};
}

QCoro::Task<QList<ChatMessage>> FakeSyncApi::listChatMessages(QString contactId, SyncSession,
                                                              QString before) {
    enter(QStringLiteral("listChatMessages"));
    chatPagesAsked.append(before);
    if (holdChatMessages) {
        ++waitingChatMessages;
        auto release = qCoro(this, &FakeSyncApi::chatMessagesReleased);
        co_await std::move(release);
        --waitingChatMessages;
    }
    const QList<ChatMessage> all = chatMessages.value(contactId);
    qsizetype end = all.size();
    if (!before.isEmpty() && !chatPagesIgnoreBefore) {
        const auto found = std::find_if(all.cbegin(), all.cend(),
                                        [&](const ChatMessage& m) { return m.id == before; });
        end = found - all.cbegin();
    }
    const qsizetype start = std::max<qsizetype>(0, end - chatPageSize);
    co_return all.mid(start, end - start);
}

QCoro::Task<ChatMessage> FakeSyncApi::sendChatMessage(QString clientMessageId, QString contactId,
                                                      QString encryptedPayload, SyncSession) {
    enter(QStringLiteral("sendChatMessage"));
    QList<ChatMessage>& relayed = chatMessages[contactId];
    ChatMessage message{.id = QStringLiteral("message-%1").arg(relayed.size() + 1),
                        .senderUserId = session.userId,
                        .encryptedPayload = encryptedPayload,
                        .clientMessageId = clientMessageId,
                        .createdAt = Timestamp::nowUtc()};
    relayed.append(message);
    co_return message;
}

}  // namespace nimbral::test
