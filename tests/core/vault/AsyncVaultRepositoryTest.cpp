// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/crypto/SodiumLibrary.h"
#include "core/crypto/SodiumVaultCrypto.h"
#include "core/storage/InMemorySecureKeyValueStore.h"
#include "core/storage/SecureVaultStorage.h"
#include "core/vault/AsyncVaultRepository.h"

#include <QCoro/QCoroTask>
#include <QTimer>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

// The real key derivation (128 MiB, 3 passes) runs on the worker while the UI thread's event
// loop goes on serving its timers.
TEST(AsyncVaultRepositoryTest, KeyDerivationLeavesTheEventLoopRunning) {
    // Each object is built on the ones declared before it, and locals are destroyed in reverse
    // order, so the worker is gone before the repository, crypto and storage it works with.
    InMemorySecureKeyValueStore store;
    SecureVaultStorage storage(store, QString());
    SodiumVaultCrypto crypto(SodiumLibrary::load());
    VaultRepository repository(storage, crypto);
    VaultWorker worker;
    AsyncVaultRepository async(worker, repository);

    int ticks = 0;
    bool finished = false;
    // Starts at -1 so that the check for more than 0 ticks also fails if the coroutine never gets
    // past its await.
    int ticksWhenFinished = -1;
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();

    // The coroutine reaches its captures through the lambda object, so the lambda is kept in a
    // named local that outlives the wait below.
    auto flow = [&]() -> QCoro::Task<Vault> {
        QCoro::Task<Vault> create = async.createEmptyVault(QStringLiteral("master"), std::nullopt);
        Vault vault = co_await std::move(create);
        finished = true;
        // Sampled as soon as the coroutine resumes, so ticks that arrive after the vault is
        // created don't count.
        ticksWhenFinished = ticks;
        co_return vault;
    };
    // waitFor spins a nested event loop on this thread until the task ends; that loop is what can
    // fire the timer, provided the key derivation doesn't block the thread.
    const Vault created = QCoro::waitFor(flow());
    EXPECT_TRUE(finished);
    EXPECT_GT(ticksWhenFinished, 0) << "the UI thread's timers stood still during Argon2id";
    EXPECT_EQ(QCoro::waitFor(async.unlockWithMasterPassword(QStringLiteral("master"))), created);
}

// Calls made one after another without waiting run in that order: the save submitted before the
// export is the one the export contains.
TEST(AsyncVaultRepositoryTest, OperationsRunInTheOrderTheyWereCalled) {
    InMemorySecureKeyValueStore store;
    SecureVaultStorage storage(store, QString());
    // Only the order of calls matters here, so 8 KiB and a single pass keep each derivation cheap.
    SodiumVaultCrypto crypto(
        SodiumLibrary::load(),
        ProductionCryptoConfig{.argon2idParams = {.memoryKiB = 8, .iterations = 1}});
    VaultRepository repository(storage, crypto);
    VaultWorker worker;
    AsyncVaultRepository async(worker, repository);

    Vault vault = QCoro::waitFor(async.createEmptyVault(QStringLiteral("master"), std::nullopt));
    std::vector<QCoro::Task<Vault>> saves;
    for (int i = 0; i < 5; ++i) {
        // The saves carry growing vaults: the first has one entry, the fifth has five, so the
        // entry count tells which save a later read saw.
        vault.entries.append(VaultEntry{.id = QString::number(i)});
        saves.push_back(async.saveVault(vault));
    }
    QCoro::Task<QString> backup = async.exportEncryptedBackup();
    // Submitted while none of the saves has been waited for, so only the order of submission puts
    // it after them.
    QCoro::Task<Vault> reopened = async.unlockWithMasterPassword(QStringLiteral("master"));

    Timestamp previous;
    for (auto& save : saves) {
        const Vault saved = QCoro::waitFor(std::move(save));
        // Equal stamps pass, because quick saves may get the same time; only a stamp that goes
        // backwards fails.
        EXPECT_TRUE(saved.updatedAt.isAfter(previous) || saved.updatedAt == previous);
        previous = saved.updatedAt;
    }
    EXPECT_FALSE(QCoro::waitFor(std::move(backup)).isEmpty());
    // An unlock that ran before the last save would find four entries or fewer.
    EXPECT_EQ(QCoro::waitFor(std::move(reopened)).entries.size(), 5);
}

// Attachment content is encoded and decoded on the worker, by the crypto the repository holds.
TEST(AsyncVaultRepositoryTest, AttachmentDataRoundTripsOnTheWorker) {
    InMemorySecureKeyValueStore store;
    SecureVaultStorage storage(store, QString());
    SodiumVaultCrypto crypto(SodiumLibrary::load());
    VaultRepository repository(storage, crypto);
    VaultWorker worker;
    AsyncVaultRepository async(worker, repository);

    QByteArray bytes(300'000, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Since 7 and 251 share no factor, the pattern runs through all values from 0 to 250
        // before it repeats, zero bytes and bytes above 127 included; index 36 gives 252 % 251 =
        // 1.
        bytes[i] = static_cast<char>(i * 7 % 251);
    }
    // Taken before the array is moved into the call below, after which bytes can no longer be
    // compared.
    const QByteArray expected = bytes;
    const QByteArray text = QCoro::waitFor(async.encodeAttachmentData(std::move(bytes)));
    EXPECT_EQ(text, expected.toBase64());
    EXPECT_EQ(QCoro::waitFor(async.decodeAttachmentData(text)), expected);
}

}  // namespace
}  // namespace nimbral
