// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/access/RecoveryDialogResult.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace nimbral {

// The dialogs the session gate waits for. The QML layer implements them (QmlAccessDialogs);
// tests answer them directly.
class AccessDialogs {
public:
    virtual ~AccessDialogs() = default;

    // Opens the recovery dialog; completes when it closes, with no value when it was dismissed.
    virtual QCoro::Task<std::optional<RecoveryDialogResult>> askRecovery() = 0;

protected:
    AccessDialogs() = default;
    AccessDialogs(const AccessDialogs&) = default;
    AccessDialogs& operator=(const AccessDialogs&) = default;
};

}  // namespace nimbral
