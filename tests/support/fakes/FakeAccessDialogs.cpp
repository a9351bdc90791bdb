// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/fakes/FakeAccessDialogs.h"

namespace nimbral::test {

QCoro::Task<std::optional<RecoveryDialogResult>> FakeAccessDialogs::askRecovery() {
    ++asked;
    co_return std::optional<RecoveryDialogResult>(answer);
}

}  // namespace nimbral::test
