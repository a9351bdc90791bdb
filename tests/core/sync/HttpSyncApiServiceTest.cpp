// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The client against the real sync service, in this process on a loopback port.

#include "SyncApiCalls.h"
#include "core/sync/HttpSyncApi.h"
#include "core/sync/SyncApiException.h"
#include "core/sync/SyncEndpoint.h"
#include "support/sync/AwaitTask.h"
#include "support/sync/LocalSyncService.h"
#include "support/test_paths.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

using test::awaitTask;
using test::failureOf;

EncryptedVaultBundle fixtureBundle(const char* name) {
    return EncryptedVaultBundle::fromJsonText(test::readFixture(QString::fromLatin1(name)));
}

// A valid chat public key: the Base64 text of 32 bytes.
QString chatKey(char seed) {
    return QString::fromLatin1(QByteArray(32, seed).toBase64());
}

class HttpSyncApiServiceTest : public ::testing::Test {
protected:
    SyncSession connect(const QString& email,
                        const QString& password = QStringLiteral("sync-pass-1"),
                        const QString& device = QStringLiteral("PC")) {
        return awaitTask(api.connect(email, password, device,
                                     QStringLiteral("desktop-client:") + device,
                                     QStringLiteral("local-device-package:") + device));
    }

    test::LocalSyncService service;
    QNetworkAccessManager network;
    SyncEndpoint endpoint{service.address()};
    HttpSyncApi api{network, endpoint};
};

TEST_F(HttpSyncApiServiceTest, VaultVersionsGoUpAndComeBackByteForByte) {
    const EncryptedVaultBundle first = fixtureBundle("reference-bundle.json");
    const EncryptedVaultBundle second = fixtureBundle("reference-bundle-no-recovery.json");
    const Timestamp before = Timestamp::nowUtc();

    const SyncSession pc = connect(QStringLiteral("anna@example.com"));
    EXPECT_EQ(pc.vaultVersion, 0);
    EXPECT_FALSE(pc.userId.isEmpty());
    EXPECT_FALSE(pc.deviceId.isEmpty());
    EXPECT_FALSE(pc.token.isEmpty());
    EXPECT_TRUE(pc.expiresAt.isUtc());
    EXPECT_TRUE(pc.expiresAt.isAfter(before));
    EXPECT_EQ(awaitTask(api.downloadLatestVault(pc)), std::nullopt);
    EXPECT_EQ(awaitTask(api.latestVaultVersion(pc)), std::nullopt);

    const qint64 v1 = awaitTask(api.uploadVault(0, first, pc));
    EXPECT_GT(v1, 0);
    EXPECT_EQ(awaitTask(api.latestVaultVersion(pc)), v1);
    std::optional<RemoteVault> remote = awaitTask(api.downloadLatestVault(pc));
    ASSERT_TRUE(remote.has_value());
    EXPECT_EQ(remote->version, v1);
    EXPECT_EQ(remote->bundle.toJsonText(), first.toJsonText());

    // A second device of the account starts at the cloud's version and moves it on.
    const SyncSession phone = connect(QStringLiteral("anna@example.com"),
                                      QStringLiteral("sync-pass-1"), QStringLiteral("Phone"));
    EXPECT_EQ(phone.userId, pc.userId);
    EXPECT_NE(phone.deviceId, pc.deviceId);
    EXPECT_EQ(phone.vaultVersion, v1);
    const qint64 v2 = awaitTask(api.uploadVault(v1, second, phone));
    EXPECT_GT(v2, v1);

    // The first device, still on v1, is refused until it has the newer version.
    const auto conflict = failureOf<SyncApiException>(api.uploadVault(v1, first, pc));
    ASSERT_TRUE(conflict.has_value());
    EXPECT_EQ(conflict->error(), QStringLiteral("VERSION_CONFLICT"));
    EXPECT_EQ(conflict->statusCode(), 409);
    EXPECT_EQ(awaitTask(api.latestVaultVersion(pc)), v2);
    remote = awaitTask(api.downloadLatestVault(pc));
    ASSERT_TRUE(remote.has_value());
    EXPECT_EQ(remote->version, v2);
    EXPECT_EQ(remote->bundle.toJsonText(), second.toJsonText());
    EXPECT_EQ(remote->bundle, second);

    // Another account sees none of it.
    EXPECT_EQ(connect(QStringLiteral("ben@example.com")).vaultVersion, 0);
}

TEST_F(HttpSyncApiServiceTest, DevicesAreListedAndOthersRevokedWithThePassword) {
    const SyncSession pc = connect(QStringLiteral("anna@example.com"));
    const SyncSession phone = connect(QStringLiteral("Anna@Example.com"),
                                      QStringLiteral("sync-pass-1"), QStringLiteral("Телефон"));

    QList<TrustedDevice> devices = awaitTask(api.listDevices(pc));
    ASSERT_EQ(devices.size(), 2);
    for (const TrustedDevice& device : devices) {
        const bool isPc = device.id == pc.deviceId;
        EXPECT_TRUE(isPc || device.id == phone.deviceId);
        EXPECT_EQ(device.name, isPc ? QStringLiteral("PC") : QStringLiteral("Телефон"));
        EXPECT_EQ(device.current, isPc);
        EXPECT_FALSE(device.revoked);
        EXPECT_TRUE(device.serverManaged);
        EXPECT_TRUE(device.lastSeenAt.isUtc());
    }

    // A mistyped password is refused without ending the caller's session (403, not 401).
    const auto wrong =
        failureOf<SyncApiException>(api.revokeOtherDevices(QStringLiteral("sync-pass-X"), pc));
    ASSERT_TRUE(wrong.has_value());
    EXPECT_EQ(wrong->error(), QStringLiteral("INVALID_CREDENTIALS"));
    EXPECT_EQ(wrong->statusCode(), 403);

    EXPECT_EQ(awaitTask(api.revokeOtherDevices(QStringLiteral("sync-pass-1"), pc)), 1);
    devices = awaitTask(api.listDevices(pc));
    ASSERT_EQ(devices.size(), 2);
    for (const TrustedDevice& device : devices) {
        EXPECT_EQ(device.revoked, device.id == phone.deviceId) << device.name.toStdString();
    }
    const auto ended = failureOf<SyncApiException>(api.listDevices(phone));
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->statusCode(), 401);
    EXPECT_EQ(awaitTask(api.revokeOtherDevices(QStringLiteral("sync-pass-1"), pc)), 0);
}

TEST_F(HttpSyncApiServiceTest, RefreshGivesANewTokenAndKeepsTheVaultVersion) {
    const SyncSession connected = connect(QStringLiteral("anna@example.com"));
    const SyncSession known = connected.copyWith(7);

    const SyncSession refreshed = awaitTask(api.refreshSession(known));
    EXPECT_EQ(refreshed.vaultVersion, 7);
    EXPECT_EQ(refreshed.userId, connected.userId);
    EXPECT_EQ(refreshed.deviceId, connected.deviceId);
    EXPECT_NE(refreshed.token, connected.token);
    EXPECT_FALSE(refreshed.expiresAt.isBefore(connected.expiresAt));

    EXPECT_EQ(awaitTask(api.listDevices(refreshed)).size(), 1);
    const auto old = failureOf<SyncApiException>(api.listDevices(connected));
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->error(), QStringLiteral("UNAUTHORIZED"));
    EXPECT_EQ(old->statusCode(), 401);
}

TEST_F(HttpSyncApiServiceTest, ConnectTakesOnlyTheCurrentSyncPassword) {
    const SyncSession pc = connect(QStringLiteral("anna@example.com"));
    awaitTask(api.changeSyncPassword(QStringLiteral("new-pass-2"), pc));

    for (const QString& stale : {QStringLiteral("sync-pass-1"), QStringLiteral("NEW-PASS-2")}) {
        const auto refused = failureOf<SyncApiException>(
            api.connect(QStringLiteral("anna@example.com"), stale, QStringLiteral("Laptop"),
                        QStringLiteral("desktop-client:Laptop"),
                        QStringLiteral("local-device-package:Laptop")));
        ASSERT_TRUE(refused.has_value()) << stale.toStdString();
        EXPECT_EQ(refused->error(), QStringLiteral("INVALID_CREDENTIALS"));
        EXPECT_EQ(refused->statusCode(), 401);
        EXPECT_TRUE(refused->message().has_value());
    }
    const SyncSession laptop = connect(QStringLiteral("anna@example.com"),
                                       QStringLiteral("new-pass-2"), QStringLiteral("Laptop"));
    EXPECT_EQ(laptop.userId, pc.userId);
    // The session that changed the password stays valid.
    EXPECT_EQ(awaitTask(api.listDevices(pc)).size(), 2);
}

TEST_F(HttpSyncApiServiceTest, EveryAuthenticatedCallIsRefusedWithAnUnknownToken) {
    SyncSession forged = connect(QStringLiteral("anna@example.com"));
    forged.token = QStringLiteral("not-a-token");
    for (const test::SyncApiCall& call : test::everySyncApiCall()) {
        if (qstrcmp(call.name, "connect") == 0) {
            continue;
        }
        EXPECT_TRUE(test::outcomeOf(api, call, forged)
                        .startsWith(QStringLiteral("SyncApiException(401, UNAUTHORIZED)")))
            << call.name;
    }
}

TEST_F(HttpSyncApiServiceTest, ChatUsersContactsAndMessages) {
    const SyncSession ann = connect(QStringLiteral("ann@example.com"));
    const SyncSession bob = connect(QStringLiteral("bob+chat@example.com"));

    // The service finds only users that share a contact with the caller.
    const ChatContact contact = awaitTask(
        api.createChatContact(QStringLiteral("Боб"), QStringLiteral("bob+chat@example.com"), ann));
    EXPECT_FALSE(contact.id.isEmpty());

    // The plus sign and the spaces reach the service as they were typed.
    const QString lookup = QStringLiteral(" bob+chat@example.com ");
    std::optional<ChatUser> found = awaitTask(api.findChatUser(lookup, ann));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->publicKey, std::nullopt);
    EXPECT_EQ(awaitTask(api.findChatUser(QStringLiteral("bob chat@example.com"), ann)),
              std::nullopt);
    EXPECT_EQ(awaitTask(api.findChatUser(QStringLiteral("bob@example.com"), ann)), std::nullopt);

    awaitTask(api.updateChatPublicKey(chatKey('b'), bob));
    found = awaitTask(api.findChatUser(lookup, ann));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->publicKey, chatKey('b'));
    const auto badKey =
        failureOf<SyncApiException>(api.updateChatPublicKey(QStringLiteral("short"), bob));
    ASSERT_TRUE(badKey.has_value());
    EXPECT_EQ(badKey->statusCode(), 400);

    const auto nobody = failureOf<SyncApiException>(
        api.createChatContact(QStringLiteral("Nobody"), QStringLiteral("nobody@example.com"), ann));
    ASSERT_TRUE(nobody.has_value());
    EXPECT_EQ(nobody->error(), QStringLiteral("USER_NOT_FOUND"));

    EXPECT_TRUE(awaitTask(api.listChatMessages(contact.id, ann)).isEmpty());
    const Timestamp before = Timestamp::nowUtc();
    const ChatMessage sent = awaitTask(api.sendChatMessage(QStringLiteral("client-1"), contact.id,
                                                           QStringLiteral("ciphertext+/=1"), ann));
    EXPECT_FALSE(sent.id.isEmpty());
    EXPECT_EQ(sent.senderUserId, ann.userId);
    EXPECT_EQ(sent.encryptedPayload, QStringLiteral("ciphertext+/=1"));
    EXPECT_EQ(sent.clientMessageId, QStringLiteral("client-1"));
    EXPECT_TRUE(sent.createdAt.isUtc());
    EXPECT_FALSE(sent.createdAt.isBefore(before.toUtc()));

    // Both sides of the contact read the same message.
    for (const SyncSession& reader : {ann, bob}) {
        const QList<ChatMessage> messages = awaitTask(api.listChatMessages(contact.id, reader));
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages.first().id, sent.id);
        EXPECT_EQ(messages.first().encryptedPayload, sent.encryptedPayload);
        EXPECT_EQ(messages.first().createdAt, sent.createdAt);
    }
    const auto unknown = failureOf<SyncApiException>(
        api.listChatMessages(QStringLiteral("no such/contact&x=1"), ann));
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(unknown->error(), QStringLiteral("CONTACT_NOT_FOUND"));
}

TEST_F(HttpSyncApiServiceTest, AClientAtAnAddressTalksToThatServiceWhateverTheEndpointSays) {
    // A second service of its own: another database under another connection name.
    test::LocalSyncService typed(
        [](server::ServerConfig& config) { config.instanceName = QStringLiteral("typed"); });
    const std::unique_ptr<SyncApi> client = api.at(typed.address());
    const EncryptedVaultBundle bundle = fixtureBundle("reference-bundle.json");

    const SyncSession session = awaitTask(client->connect(
        QStringLiteral("anna@example.com"), QStringLiteral("sync-pass-1"), QStringLiteral("PC"),
        QStringLiteral("desktop-client:PC"), QStringLiteral("local-device-package:PC")));
    const qint64 version = awaitTask(client->uploadVault(0, bundle, session));
    const std::optional<RemoteVault> remote = awaitTask(client->downloadLatestVault(session));
    ASSERT_TRUE(remote.has_value());
    EXPECT_EQ(remote->version, version);
    EXPECT_EQ(awaitTask(client->listDevices(session)).size(), 1);

    // The endpoint's service never saw the account: its token is unknown there.
    ASSERT_TRUE(endpoint.address().has_value());
    EXPECT_EQ(*endpoint.address(), service.address());
    const auto elsewhere = failureOf<SyncApiException>(api.listDevices(session));
    ASSERT_TRUE(elsewhere.has_value());
    EXPECT_EQ(elsewhere->statusCode(), 401);

    // The client keeps its address whatever the endpoint says later, and the shared client
    // follows the endpoint.
    endpoint = SyncEndpoint();
    EXPECT_EQ(awaitTask(client->latestVaultVersion(session)), version);
    endpoint.setAddress(typed.address());
    EXPECT_EQ(awaitTask(api.latestVaultVersion(session)), version);

    // A client of the client goes to its own address.
    endpoint.setAddress(service.address());
    const std::unique_ptr<SyncApi> back = client->at(service.address());
    const auto there = failureOf<SyncApiException>(back->latestVaultVersion(session));
    ASSERT_TRUE(there.has_value());
    EXPECT_EQ(there->statusCode(), 401);
}

}  // namespace
}  // namespace nimbral
