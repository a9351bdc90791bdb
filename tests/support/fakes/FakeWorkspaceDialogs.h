#pragma once

#include "app/workspace/WorkspaceDialogs.h"

#include <QList>

#include <optional>

namespace nimbral::test {

// The editor dialog answered in advance.
class FakeWorkspaceDialogs : public WorkspaceDialogs {
public:
    std::optional<VaultEntry> answer;
    QList<VaultEntry> asked;

    QCoro::Task<std::optional<VaultEntry>> editEntry(VaultEntry entry) override;
};

}  // namespace nimbral::test
