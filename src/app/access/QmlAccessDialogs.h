#pragma once

#include "app/access/AccessDialogs.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace nimbral {

// The access dialogs as the QML layer shows them. askRecovery() emits recoveryRequested; the
// RecoveryKeyDialog opens on it and answers with submitRecovery or dismissRecovery, which
// resumes the waiting flow.
class QmlAccessDialogs : public QObject, public AccessDialogs {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the app frame")
    Q_PROPERTY(bool recoveryOpen READ recoveryOpen NOTIFY recoveryOpenChanged)

public:
    explicit QmlAccessDialogs(QObject* parent = nullptr);

    QCoro::Task<std::optional<RecoveryDialogResult>> askRecovery() override;

    bool recoveryOpen() const { return _recoveryOpen; }

    // The dialog's submit: the key is trimmed here, the password is passed on as typed; neither
    // is checked (the gate judges them).
    Q_INVOKABLE void submitRecovery(const QString& recoveryKey, const QString& newMasterPassword);
    Q_INVOKABLE void dismissRecovery();

Q_SIGNALS:
    void recoveryRequested();
    void recoveryOpenChanged();
    // Internal: ends a pending askRecovery().
    void recoveryClosed(bool submitted, const QString& recoveryKey,
                        const QString& newMasterPassword);

private:
    void close(bool submitted, const QString& recoveryKey, const QString& newMasterPassword);

    bool _recoveryOpen = false;
};

}  // namespace nimbral
