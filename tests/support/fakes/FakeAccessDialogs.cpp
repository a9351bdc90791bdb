#include "support/fakes/FakeAccessDialogs.h"

namespace nimbral::test {

QCoro::Task<std::optional<RecoveryDialogResult>> FakeAccessDialogs::askRecovery() {
    ++asked;
    co_return std::optional<RecoveryDialogResult>(answer);
}

}  // namespace nimbral::test
