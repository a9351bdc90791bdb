// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/sync/SyncAccount.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace nimbral::test {

// A stored account with a session for this device.
inline SyncAccount syncAccount(const QString& email, const QString& deviceId, qint64 vaultVersion) {
    SyncAccount result;
    result.email = email;
    result.session.userId = QStringLiteral("u1");
    result.session.deviceId = deviceId;
    result.session.token = QStringLiteral("token");
    result.session.vaultVersion = vaultVersion;
    return result;
}

// What an ask of a dialog presenter completed with, once it has (`done`).
template <typename Result>
struct DialogWaiter {
    std::optional<Result> outcome;
    bool done = false;
};

// Starts waiting for the ask; the returned waiter fills in when the dialog closes. The waiting
// flow shares the waiter, so a presenter that closes its dialogs when it goes (after the test's
// own handle) still finds it.
template <typename Result>
std::shared_ptr<DialogWaiter<Result>> startWaiting(QCoro::Task<Result> ask) {
    auto waiter = std::make_shared<DialogWaiter<Result>>();
    const auto run = [](std::shared_ptr<DialogWaiter<Result>> into,
                        QCoro::Task<Result> task) -> QCoro::Task<> {
        into->outcome = co_await std::move(task);
        into->done = true;
    };
    // A task runs on when its handle is let go; it ends when the dialog closes.
    QCoro::Task<> running = run(waiter, std::move(ask));
    Q_UNUSED(running);
    return waiter;
}

}  // namespace nimbral::test
