// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/models/VaultEntry.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace nimbral {

// The dialogs the workspace waits for. The QML layer implements them (QmlWorkspaceDialogs);
// tests answer them directly.
class WorkspaceDialogs {
public:
    virtual ~WorkspaceDialogs() = default;

    // The message editor on the entry; completes when it closes, with the edited entry, or with
    // no value when it was dismissed.
    virtual QCoro::Task<std::optional<VaultEntry>> editEntry(VaultEntry entry) = 0;

    // Asked before a lock that waits for a failing save goes ahead without it; true only when
    // the user confirmed.
    virtual QCoro::Task<bool> confirmLockWithoutSaving() = 0;

protected:
    WorkspaceDialogs() = default;
    WorkspaceDialogs(const WorkspaceDialogs&) = default;
    WorkspaceDialogs& operator=(const WorkspaceDialogs&) = default;
};

}  // namespace nimbral
