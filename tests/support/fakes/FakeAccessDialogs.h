// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/access/AccessDialogs.h"

#include <optional>

namespace nimbral::test {

// Recovery dialog answers given in advance.
class FakeAccessDialogs : public AccessDialogs {
public:
    std::optional<RecoveryDialogResult> answer;
    int asked = 0;

    QCoro::Task<std::optional<RecoveryDialogResult>> askRecovery() override;
};

}  // namespace nimbral::test
