// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/fakes/FakeSyncDialogs.h"

namespace nimbral::test {

QCoro::Task<std::optional<SyncDialogResult>> FakeSyncDialogs::askSync(
    std::optional<SyncAccount> account, QString serverAddress) {
    syncAsked.append({std::move(account), std::move(serverAddress)});
    co_return std::optional<SyncDialogResult>(syncAnswer);
}

QCoro::Task<std::optional<QString>> FakeSyncDialogs::askNewSyncPassword() {
    ++newPasswordAsked;
    if (whileAsking) {
        whileAsking();
    }
    co_return std::optional<QString>(newPasswordAnswer);
}

QCoro::Task<std::optional<QString>> FakeSyncDialogs::askSyncPasswordConfirmation() {
    ++confirmationAsked;
    if (whileAsking) {
        whileAsking();
    }
    co_return std::optional<QString>(confirmationAnswer);
}

QCoro::Task<bool> FakeSyncDialogs::confirmReplaceLocalVault() {
    ++replaceAsked;
    co_return bool(replaceAnswer);
}

}  // namespace nimbral::test
