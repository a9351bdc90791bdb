// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/sync/SyncDialogs.h"

#include <QList>

#include <functional>

namespace nimbral::test {

// Answers the sync dialogs from scripted answers; every question is recorded with what it was
// shown.
class FakeSyncDialogs : public SyncDialogs {
public:
    // What askSync was shown: the account (or none) and the server address.
    QList<std::pair<std::optional<SyncAccount>, QString>> syncAsked;
    int newPasswordAsked = 0;
    int confirmationAsked = 0;
    int replaceAsked = 0;

    std::optional<SyncDialogResult> syncAnswer;
    std::optional<QString> newPasswordAnswer;
    std::optional<QString> confirmationAnswer;
    bool replaceAnswer = false;
    // Runs while a password dialog is open, before it is answered.
    std::function<void()> whileAsking;

    QCoro::Task<std::optional<SyncDialogResult>> askSync(std::optional<SyncAccount> account,
                                                         QString serverAddress) override;
    QCoro::Task<std::optional<QString>> askNewSyncPassword() override;
    QCoro::Task<std::optional<QString>> askSyncPasswordConfirmation() override;
    QCoro::Task<bool> confirmReplaceLocalVault() override;
};

}  // namespace nimbral::test
