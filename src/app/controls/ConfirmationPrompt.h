// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/common/DialogRequest.h"

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

namespace nimbral {

// A yes-or-no question that a flow waits for, as the QML layer shows it: ask() emits requested;
// ConfirmationDialog opens on it and calls confirm() for its confirming button, dismiss() for
// "Отмена", Escape or any other way of closing. Only confirm() says yes. Destroying the prompt
// answers no, so a waiting flow never hangs.
class ConfirmationPrompt : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the flow that asks")
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(QString confirmText READ confirmText CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY openChanged)

public:
    ConfirmationPrompt(QString text, QString confirmText, QObject* parent = nullptr);

    QString text() const { return _text; }
    QString confirmText() const { return _confirmText; }
    static QString cancelText() { return QStringLiteral("Отмена"); }
    bool isOpen() const { return _request.isOpen(); }

    // Completes with true when the user confirmed, false otherwise; a second question while one
    // is open gets false at once.
    QCoro::Task<bool> ask();

    Q_INVOKABLE void confirm();
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void requested();
    void openChanged();

private:
    QString _text;
    QString _confirmText;
    DialogRequest<bool> _request{[this] { Q_EMIT openChanged(); }};
};

}  // namespace nimbral
