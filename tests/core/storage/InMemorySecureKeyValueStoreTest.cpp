// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "SecureKeyValueStoreContract.h"

#include "core/storage/InMemorySecureKeyValueStore.h"

namespace nimbral::test {
namespace {

INSTANTIATE_TEST_SUITE_P(InMemory, SecureKeyValueStoreContract, ::testing::Values([] {
                             return std::unique_ptr<SecureKeyValueStore>(
                                 std::make_unique<InMemorySecureKeyValueStore>());
                         }));

TEST(InMemorySecureKeyValueStoreTest, UnavailableStoreFailsEveryOperationAndKeepsItsValues) {
    InMemorySecureKeyValueStore store({{QStringLiteral("qb.syncSession"), QStringLiteral("{}")}});
    store.setAvailable(false);
    EXPECT_THROW(store.read(QStringLiteral("qb.syncSession")), SecureStorageException);
    EXPECT_THROW(store.containsKey(QStringLiteral("qb.syncSession")), SecureStorageException);
    EXPECT_THROW(store.write(QStringLiteral("qb.other"), QStringLiteral("x")),
                 SecureStorageException);
    EXPECT_THROW(store.remove(QStringLiteral("qb.syncSession")), SecureStorageException);

    store.setAvailable(true);
    EXPECT_EQ(store.values().size(), 1);
    EXPECT_EQ(store.read(QStringLiteral("qb.syncSession")), QStringLiteral("{}"));
}

}  // namespace
}  // namespace nimbral::test
