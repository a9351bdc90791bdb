// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/fakes/FakeWorkspaceDialogs.h"

namespace nimbral::test {

QCoro::Task<std::optional<VaultEntry>> FakeWorkspaceDialogs::editEntry(VaultEntry entry) {
    asked.append(entry);
    co_return std::optional<VaultEntry>(answer);
}

QCoro::Task<bool> FakeWorkspaceDialogs::confirmLockWithoutSaving() {
    ++lockConfirmationsAsked;
    co_return bool(confirmLock);
}

}  // namespace nimbral::test
