// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The close guard over an open vault whose one writer is busy: a close asked for while any write
// of the open vault runs waits for it, and asks when it fails.
#include "app/access/VaultSessionGate.h"
#include "app/home/VaultWorkspaceHost.h"
#include "app/shell/AppCloseGuard.h"
#include "support/fakes/FakeAccessDialogs.h"
#include "support/fakes/FakeVaultAccessBackend.h"
#include "support/fakes/FakeWorkspaceBackend.h"

#include <QCoro/QCoroTask>
#include <QTest>

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

// A cloud version merged in as the sync flows do: the remote entries win.
Vault takeRemote(const Vault&, const Vault& remote) {
    return remote;
}

QCoro::Task<> applyRemote(VaultSaver& saver, Vault remote) {
    QCoro::Task<VaultSaver::Applied> apply = saver.applyRemote(std::move(remote), &takeRemote);
    co_await std::move(apply);
}

TEST(AppCloseGuardTest, ACloseWhileAMergeIsWrittenWaitsForItAndAsksWhenItFails) {
    FakeVaultAccessBackend access;
    access.hasVault = true;
    FakeAccessDialogs accessDialogs;
    VaultSessionGate gate(access, accessDialogs);
    QCoro::waitFor(gate._loadState());
    gate.setMasterPassword(QStringLiteral("мастер-пароль"));
    QCoro::waitFor(gate._unlockVault());
    ASSERT_TRUE(gate.openVault().has_value());

    FakeWorkspaceBackend backend;
    VaultWorkspaceHost host(gate, backend);
    AppCloseGuard guard(host);
    ASSERT_NE(host.workspace(), nullptr);
    VaultSaver& saver = *host.workspace()->saver();
    EXPECT_TRUE(guard.approveClose());

    backend.hold = true;
    // The merge's save and the guard's own attempt after it.
    backend.failures = 2;
    QCoro::Task<> merging = applyRemote(saver, host.workspace()->vault());
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.waiting == 1; }));
    // The merge's save is being written: the window may not close yet.
    EXPECT_FALSE(guard.approveClose());
    backend.releaseAll();
    // Both fail: the window stays and asks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.closeWithoutSaving()->isOpen(); }));
    guard.closeWithoutSaving()->dismiss();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !guard.closeWithoutSaving()->isOpen(); }));
    EXPECT_EQ(saver.state(), VaultSaver::State::failed);
    // Once the retry stores it, the window closes.
    QCoro::waitFor(saver.flush());
    EXPECT_TRUE(guard.approveClose());
}

}  // namespace
}  // namespace nimbral::test
