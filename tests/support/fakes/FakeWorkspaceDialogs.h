// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/workspace/WorkspaceDialogs.h"

#include <QList>

#include <optional>

namespace nimbral::test {

// The editor dialog and the confirmation before a lock without saving, answered in advance.
class FakeWorkspaceDialogs : public WorkspaceDialogs {
public:
    std::optional<VaultEntry> answer;
    QList<VaultEntry> asked;
    bool confirmLock = false;
    int lockConfirmationsAsked = 0;

    QCoro::Task<std::optional<VaultEntry>> editEntry(VaultEntry entry) override;
    QCoro::Task<bool> confirmLockWithoutSaving() override;
};

}  // namespace nimbral::test
