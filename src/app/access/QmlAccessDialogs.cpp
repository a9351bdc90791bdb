#include "app/access/QmlAccessDialogs.h"

#include <QCoro/QCoroSignal>

namespace nimbral {

QmlAccessDialogs::QmlAccessDialogs(QObject* parent) : QObject(parent) {}

QCoro::Task<std::optional<RecoveryDialogResult>> QmlAccessDialogs::askRecovery() {
    _recoveryOpen = true;
    Q_EMIT recoveryOpenChanged();
    Q_EMIT recoveryRequested();
    const auto [submitted, recoveryKey, newMasterPassword] =
        co_await qCoro(this, &QmlAccessDialogs::recoveryClosed);
    if (!submitted) {
        co_return std::nullopt;
    }
    co_return RecoveryDialogResult{recoveryKey, newMasterPassword};
}

void QmlAccessDialogs::submitRecovery(const QString& recoveryKey,
                                      const QString& newMasterPassword) {
    close(true, recoveryKey.trimmed(), newMasterPassword);
}

void QmlAccessDialogs::dismissRecovery() {
    close(false, {}, {});
}

void QmlAccessDialogs::close(bool submitted, const QString& recoveryKey,
                             const QString& newMasterPassword) {
    if (!_recoveryOpen) {
        return;
    }
    _recoveryOpen = false;
    Q_EMIT recoveryOpenChanged();
    Q_EMIT recoveryClosed(submitted, recoveryKey, newMasterPassword);
}

}  // namespace nimbral
