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
    QCoro::Task<> task;
};

// Starts waiting for the ask; the returned waiter fills in when the dialog closes.
template <typename Result>
std::unique_ptr<DialogWaiter<Result>> startWaiting(QCoro::Task<Result> ask) {
    auto waiter = std::make_unique<DialogWaiter<Result>>();
    const auto run = [](DialogWaiter<Result>& into, QCoro::Task<Result> task) -> QCoro::Task<> {
        into.outcome = co_await std::move(task);
        into.done = true;
    };
    waiter->task = run(*waiter, std::move(ask));
    return waiter;
}

}  // namespace nimbral::test
