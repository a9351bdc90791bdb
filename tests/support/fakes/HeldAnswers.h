// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

namespace nimbral::test {

// Lets a fake hold the answers of chosen operations until a test releases them, so that a race
// between flows becomes a fixed order of steps: while an operation is in `held`, each call of it
// waits in pass() until release() of that operation (or until it is no longer held).
class HeldAnswers : public QObject {
    Q_OBJECT

public:
    QSet<QString> held;

    int waiting(const QString& operation) const { return _waiting.value(operation); }
    // Lets every call of the operation waiting now go on.
    void release(const QString& operation) { Q_EMIT released(operation); }
    // Holds nothing any more and lets every waiting call go on, until none waits.
    void releaseAll();

    QCoro::Task<> pass(QString operation);

Q_SIGNALS:
    void released(const QString& operation);

private:
    QHash<QString, int> _waiting;
};

}  // namespace nimbral::test
