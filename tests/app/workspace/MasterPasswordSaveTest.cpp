// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The open vault's writer and the master password: a change is one save of every pending edit,
// and a merged cloud version's key packages go with the save that stores the merge, or with the
// first one after it that works.
#include "WorkspaceTestSupport.h"
#include "app/common/DetachedTask.h"

#include <QSignalSpy>

#include <optional>

using namespace std::chrono_literals;

namespace nimbral::test {
namespace {

using PasswordChange = VaultSaver::PasswordChange;

EncryptedVaultBundle cloudKeys(const char* nonce) {
    EncryptedVaultBundle bundle;
    Json package = Json::object();
    package["nonce"] = nonce;
    package["revision"] = 1;
    bundle.masterPackage = EncryptedVaultBundle::makeObject(std::move(package));
    bundle.kdf = EncryptedVaultBundle::makeObject(Json::object());
    return bundle;
}

class MasterPasswordSaveTest : public WorkspaceTest {
protected:
    std::optional<PasswordChange> change(const QString& current, const QString& next) {
        std::optional<PasswordChange> outcome;
        const auto changing = [&]() -> QCoro::Task<> {
            QCoro::Task<PasswordChange> run = ws().saver()->changeMasterPassword(current, next);
            outcome = co_await std::move(run);
        };
        detach(changing());
        EXPECT_TRUE(eventually([&] { return outcome.has_value(); }));
        return outcome;
    }
    VaultSaver::Applied apply(const Vault& cloud, std::optional<EncryptedVaultBundle> keys) {
        std::optional<VaultSaver::Applied> applied;
        const auto applying = [&]() -> QCoro::Task<> {
            QCoro::Task<VaultSaver::Applied> run = ws().saver()->applyRemote(
                cloud, [](const Vault& local, const Vault&) { return local; }, std::move(keys));
            applied = co_await std::move(run);
        };
        detach(applying());
        EXPECT_TRUE(eventually([&] { return applied.has_value(); }));
        return applied.value_or(VaultSaver::Applied{});
    }
};

TEST_F(MasterPasswordSaveTest, AChangeIsOneSaveOfThePendingEditsOrNoneAtAll) {
    struct Case {
        const char* name;
        const char* current;
        int failures;
        PasswordChange outcome;
    };
    const Case cases[] = {
        {"the right password", "master", 0, PasswordChange::changed},
        {"a wrong password", "Master", 0, PasswordChange::wrongPassword},
        {"a store that fails", "master", 1, PasswordChange::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        backend.saved.clear();
        backend.stored.clear();
        backend.masterPassword = QStringLiteral("master");
        backend.failures = c.failures;
        open(vaultWith({}));
        QSignalSpy finished(ws().saver(), &VaultSaver::saveFinished);
        send(QStringLiteral("Почта"));
        ASSERT_TRUE(ws().saver()->hasUnsavedChanges());

        EXPECT_EQ(change(QString::fromUtf8(c.current), QStringLiteral("новый")), c.outcome);
        const bool changed = c.outcome == PasswordChange::changed;
        EXPECT_EQ(backend.masterPassword, changed ? "новый" : "master");
        // The pending edit was stored with the change, or still waits for its own save.
        EXPECT_EQ(ws().saver()->hasUnsavedChanges(), !changed);
        EXPECT_EQ(saveTimer().isActive(), !changed);
        EXPECT_EQ(backend.stored.size(), changed ? 1 : 0);
        if (changed) {
            EXPECT_EQ(backend.stored.first().entries.size(), 1);
            // Uploaded as an edit is.
            ASSERT_EQ(finished.size(), 1);
            EXPECT_EQ(finished.first(), QVariantList({true, true}));
            EXPECT_EQ(ws().saver()->state(), VaultSaver::State::idle);
        } else {
            EXPECT_TRUE(finished.isEmpty());
        }
    }
}

TEST_F(MasterPasswordSaveTest, TheCloudsKeyPackagesGoWithTheSaveThatStoresTheMerge) {
    open(vaultWith({}), durations(1h));
    // Without a bundle the merge is saved as any save.
    EXPECT_TRUE(apply(vaultWith({}), std::nullopt).stored);
    EXPECT_TRUE(backend.mergedMasterPackages.isEmpty());

    // The merge's save fails: the retry still carries the cloud's packages, once.
    backend.failures = 1;
    EXPECT_FALSE(apply(vaultWith({}), cloudKeys("first")).stored);
    ASSERT_EQ(backend.mergedMasterPackages.size(), 1);
    const QString first = backend.mergedMasterPackages.first();
    EXPECT_TRUE(first.contains("first"));
    send(QStringLiteral("Почта"));
    const auto flushing = [&]() -> QCoro::Task<> {
        QCoro::Task<bool> flush = ws().saver()->flush();
        co_await std::move(flush);
    };
    detach(flushing());
    ASSERT_TRUE(eventually([&] { return !ws().saver()->hasUnsavedChanges(); }));
    EXPECT_EQ(backend.mergedMasterPackages, QStringList({first, first}));
    send(QStringLiteral("Банк"));
    detach(flushing());
    ASSERT_TRUE(eventually([&] { return !ws().saver()->hasUnsavedChanges(); }));
    EXPECT_EQ(backend.mergedMasterPackages.size(), 2) << "a later save is a plain one";

    // A later merge hands on its own packages.
    EXPECT_TRUE(apply(vaultWith({}), cloudKeys("second")).stored);
    ASSERT_EQ(backend.mergedMasterPackages.size(), 3);
    EXPECT_TRUE(backend.mergedMasterPackages.last().contains("second"));
}

}  // namespace
}  // namespace nimbral::test
