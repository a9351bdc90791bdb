#include "support/fakes/FakeAccessDialogs.h"

namespace nimbral::test {

QCoro::Task<std::optional<RecoveryDialogResult>> FakeAccessDialogs::askRecovery() {
    ++asked;
    co_return answer;
}

}  // namespace nimbral::test
