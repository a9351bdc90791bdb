#include "support/fakes/FakeWorkspaceDialogs.h"

namespace nimbral::test {

QCoro::Task<std::optional<VaultEntry>> FakeWorkspaceDialogs::editEntry(VaultEntry entry) {
    asked.append(entry);
    co_return answer;
}

QCoro::Task<bool> FakeWorkspaceDialogs::confirmLockWithoutSaving() {
    ++lockConfirmationsAsked;
    co_return confirmLock;
}

}  // namespace nimbral::test
