// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/access/AccessDialogs.h"
#include "app/common/DialogRequest.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace nimbral {

// The access dialogs as the QML layer shows them. askRecovery() emits recoveryRequested; the
// RecoveryKeyDialog opens on it and answers with submitRecovery or dismissRecovery, which
// resumes the waiting flow. A request while the dialog is open gets no answer at once.
class QmlAccessDialogs : public QObject, public AccessDialogs {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the app frame")
    Q_PROPERTY(bool recoveryOpen READ recoveryOpen NOTIFY recoveryOpenChanged)

public:
    explicit QmlAccessDialogs(QObject* parent = nullptr);

    QCoro::Task<std::optional<RecoveryDialogResult>> askRecovery() override;

    bool recoveryOpen() const { return _recovery.isOpen(); }

    // The dialog's submit: the key is trimmed here, the password is passed on as typed; neither
    // is checked (the gate judges them).
    Q_INVOKABLE void submitRecovery(const QString& recoveryKey, const QString& newMasterPassword);
    Q_INVOKABLE void dismissRecovery();

Q_SIGNALS:
    void recoveryRequested();
    void recoveryOpenChanged();

private:
    DialogRequest<RecoveryDialogResult> _recovery{[this] { Q_EMIT recoveryOpenChanged(); }};
};

}  // namespace nimbral
