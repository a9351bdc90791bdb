// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/sync/SyncSessionStore.h"

#include "core/json/FormatException.h"
#include "core/storage/InMemorySecureKeyValueStore.h"

#include <gtest/gtest.h>

namespace nimbral {
namespace {

const QString storageKey = QStringLiteral("qb.syncSession");

SyncAccount sampleAccount() {
    return SyncAccount{
        .email = QStringLiteral("anna@example.com"),
        .session =
            SyncSession{
                .userId = QStringLiteral("user-1"),
                .deviceId = QStringLiteral("device-7"),
                .token = QStringLiteral("tok\"en\\ключ"),
                .expiresAt = Timestamp::parse(std::string_view("2025-03-14T09:26:53.589793Z")),
                .vaultVersion = 12,
            },
    };
}

class SyncSessionStoreTest : public ::testing::Test {
protected:
    InMemorySecureKeyValueStore secure;
    SyncSessionStore store{secure};
};

TEST_F(SyncSessionStoreTest, NothingStoredReadsAsNoneAndClearSucceeds) {
    EXPECT_EQ(store.readAccount(), std::nullopt);
    EXPECT_NO_THROW(store.clear());
    EXPECT_EQ(store.readAccount(), std::nullopt);
}

TEST_F(SyncSessionStoreTest, WritesCompactJsonWithMembersInOrder) {
    store.writeAccount(sampleAccount());
    EXPECT_EQ(secure.values().value(storageKey),
              QStringLiteral(R"({"email":"anna@example.com","session":{"userId":"user-1",)"
                             R"("deviceId":"device-7","token":"tok\"en\\ключ",)"
                             R"("expiresAt":"2025-03-14T09:26:53.589793Z","vaultVersion":12}})"));
}

TEST_F(SyncSessionStoreTest, ReadsBackWhatItWroteAndReplacesEarlierAccounts) {
    // A UTC expiry from the service and a local one, both with microseconds.
    const SyncAccount utc = sampleAccount();
    const SyncAccount local = utc.copyWith(SyncSession{
        .userId = QStringLiteral("user-2"),
        .deviceId = QStringLiteral("device-8"),
        .token = QStringLiteral("t2"),
        .expiresAt = Timestamp::parse(std::string_view("2025-10-26T02:30:00.000001")),
    });
    for (const SyncAccount& account : {utc, local, utc.copyWith(utc.session.copyWith(13))}) {
        store.writeAccount(account);
        const std::optional<SyncAccount> read = store.readAccount();
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, account);
        EXPECT_EQ(read->session.expiresAt.toIsoString(), account.session.expiresAt.toIsoString());
    }
    EXPECT_EQ(secure.values().size(), 1);

    store.clear();
    EXPECT_EQ(store.readAccount(), std::nullopt);
}

TEST_F(SyncSessionStoreTest, MissingOrNullVaultVersionReadsAsZero) {
    const char* const texts[] = {
        R"({"email":"a@b.c","session":{"userId":"u","deviceId":"d","token":"t",)"
        R"("expiresAt":"2025-01-01T00:00:00.000Z"}})",
        R"({"email":"a@b.c","session":{"userId":"u","deviceId":"d","token":"t",)"
        R"("expiresAt":"2025-01-01T00:00:00.000Z","vaultVersion":null}})",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        secure.write(storageKey, QString::fromUtf8(text));
        const std::optional<SyncAccount> read = store.readAccount();
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->session.vaultVersion, 0);
        EXPECT_EQ(read->session.token, QStringLiteral("t"));
    }
}

TEST_F(SyncSessionStoreTest, InvalidStoredValueFailsAndIsLeftAlone) {
    const QString validSession = QStringLiteral(
        R"("userId":"u","deviceId":"d","token":"t","expiresAt":"2025-01-01T00:00:00Z")");
    const QString cases[] = {
        QStringLiteral("not json"),
        QStringLiteral("[]"),
        QStringLiteral("\"text\""),
        QStringLiteral(R"({"session":{%1}})").arg(validSession),
        QStringLiteral(R"({"email":7,"session":{%1}})").arg(validSession),
        QStringLiteral(R"({"email":"a@b.c"})"),
        QStringLiteral(R"({"email":"a@b.c","session":null})"),
        QStringLiteral(R"({"email":"a@b.c","session":"x"})"),
        QStringLiteral(R"({"email":"a@b.c","session":{"deviceId":"d","token":"t",)"
                       R"("expiresAt":"2025-01-01T00:00:00Z"}})"),
        QStringLiteral(R"({"email":"a@b.c","session":{"userId":"u","token":"t",)"
                       R"("expiresAt":"2025-01-01T00:00:00Z"}})"),
        QStringLiteral(R"({"email":"a@b.c","session":{"userId":"u","deviceId":"d",)"
                       R"("expiresAt":"2025-01-01T00:00:00Z"}})"),
        QStringLiteral(R"({"email":"a@b.c","session":{"userId":"u","deviceId":"d","token":"t"}})"),
        QStringLiteral(R"({"email":"a@b.c","session":{"userId":"u","deviceId":"d","token":null,)"
                       R"("expiresAt":"2025-01-01T00:00:00Z"}})"),
        QStringLiteral(R"({"email":"a@b.c","session":{"userId":"u","deviceId":"d","token":"t",)"
                       R"("expiresAt":"yesterday"}})"),
        QStringLiteral(R"({"email":"a@b.c","session":{"userId":"u","deviceId":"d","token":"t",)"
                       R"("expiresAt":1700000000}})"),
        QStringLiteral(R"({"email":"a@b.c","session":{%1,"vaultVersion":"3"}})").arg(validSession),
        QStringLiteral(R"({"email":"a@b.c","session":{%1,"vaultVersion":1.5}})").arg(validSession),
    };
    for (const QString& text : cases) {
        SCOPED_TRACE(text.toStdString());
        secure.write(storageKey, text);
        EXPECT_THROW(store.readAccount(), FormatException);
        EXPECT_EQ(secure.values().value(storageKey), text);
    }
}

TEST_F(SyncSessionStoreTest, StorageFailuresPassThroughUnchanged) {
    store.writeAccount(sampleAccount());
    secure.setAvailable(false);
    EXPECT_THROW(store.readAccount(), SecureStorageException);
    EXPECT_THROW(store.writeAccount(sampleAccount()), SecureStorageException);
    EXPECT_THROW(store.clear(), SecureStorageException);
}

}  // namespace
}  // namespace nimbral
