// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/access/QmlAccessDialogs.h"

namespace nimbral {

QmlAccessDialogs::QmlAccessDialogs(QObject* parent) : QObject(parent) {}

QCoro::Task<std::optional<RecoveryDialogResult>> QmlAccessDialogs::askRecovery() {
    if (!_recovery.open()) {
        co_return std::nullopt;
    }
    Q_EMIT recoveryOpenChanged();
    Q_EMIT recoveryRequested();
    co_return co_await _recovery.closed();
}

void QmlAccessDialogs::submitRecovery(const QString& recoveryKey,
                                      const QString& newMasterPassword) {
    _recovery.answer(RecoveryDialogResult{recoveryKey.trimmed(), newMasterPassword});
}

void QmlAccessDialogs::dismissRecovery() {
    _recovery.dismiss();
}

}  // namespace nimbral
