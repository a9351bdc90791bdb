// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Runs against a real Secret Service: only inside scripts/with-keyring, which gives the test a
// private D-Bus session and a throwaway gnome-keyring.
#include "SecureKeyValueStoreContract.h"

#include "core/storage/PlatformSecureKeyValueStore.h"
#include "core/worker/VaultWorker.h"

#include <QThread>

namespace nimbral::test {
namespace {

bool insidePrivateKeyring() {
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    return !bus.isEmpty() && bus == qgetenv("NIMBRAL_PRIVATE_KEYRING_BUS");
}

// Never touch the keyring of whoever runs the tests.
class PrivateKeyringOnly : public ::testing::Environment {
public:
    void SetUp() override {
        if (!insidePrivateKeyring()) {
            GTEST_SKIP() << "run through scripts/with-keyring, which provides a private keyring";
        }
    }
};

const auto* const privateKeyringOnly = ::testing::AddGlobalTestEnvironment(new PrivateKeyringOnly);

INSTANTIATE_TEST_SUITE_P(Platform, SecureKeyValueStoreContract, ::testing::Values([] {
                             return std::unique_ptr<SecureKeyValueStore>(
                                 std::make_unique<PlatformSecureKeyValueStore>());
                         }));

// QtKeychain keeps process-wide state tied to a thread; the store must work from any thread,
// including after the threads that used it earlier are gone.
TEST(PlatformSecureKeyValueStoreTest, WorksFromTheWorkerAndFromThreadsThatComeAndGo) {
    PlatformSecureKeyValueStore store;
    const QString key = QStringLiteral("qb.test.threads");

    {
        VaultWorker worker;
        QCoro::waitFor(worker.run([&] { store.write(key, QStringLiteral("from the worker")); }));
    }
    EXPECT_EQ(store.read(key), QStringLiteral("from the worker"));

    std::optional<QString> seenByThread;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        seenByThread = store.read(key);
        store.write(key, QStringLiteral("from a passing thread"));
    }));
    thread->start();
    thread->wait();
    thread.reset();
    EXPECT_EQ(seenByThread, QStringLiteral("from the worker"));

    VaultWorker secondWorker;
    EXPECT_EQ(QCoro::waitFor(secondWorker.run([&] { return store.read(key).value_or(QString()); })),
              QStringLiteral("from a passing thread"));
    QCoro::waitFor(secondWorker.run([&] { store.remove(key); }));
    EXPECT_FALSE(store.containsKey(key));
}

TEST(PlatformSecureKeyValueStoreTest, ValuesLiveInTheKeyringUnderTheServiceName) {
    const QString key = QStringLiteral("qb.test.service");
    PlatformSecureKeyValueStore().write(key, QStringLiteral("stored"));

    EXPECT_EQ(PlatformSecureKeyValueStore(QStringLiteral("Nimbral")).read(key),
              QStringLiteral("stored"));
    EXPECT_FALSE(PlatformSecureKeyValueStore(QStringLiteral("Nimbral Tests")).containsKey(key));

    PlatformSecureKeyValueStore().remove(key);
    EXPECT_EQ(PlatformSecureKeyValueStore().read(key), std::nullopt);
}

}  // namespace
}  // namespace nimbral::test
