// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/models/Clock.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include <chrono>

namespace nimbral {

// The time the one-time codes of the message list are shown at. One timer serves the whole list
// and runs only while a line showing a code is on screen: each such line holds the clock while it
// is visible (hold, release). It reads the clock once a second, on the second, and tells the
// lines (ticked), which then compute their codes at that time (codeOf).
class TotpCodeClock : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the message list")
    Q_PROPERTY(double now READ nowSeconds NOTIFY ticked)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    explicit TotpCodeClock(QObject* parent = nullptr);

    // Where the time comes from, and the longest time between two readings (a second; tests
    // shorten it and move the clock themselves).
    void setClock(Clock now, std::chrono::milliseconds tick);

    // Seconds since 1970 UTC at the last reading.
    double nowSeconds() const { return static_cast<double>(_nowSeconds); }
    bool running() const { return _holds > 0; }

    // A line showing a code came on screen, or went. The first hold reads the clock at once.
    Q_INVOKABLE void hold();
    Q_INVOKABLE void release();

    // The code of the message line at the time (nowSeconds; passed in so that a binding follows
    // it): {code: "123456", groupedCode: "123 456", secondsLeft, period}. Empty for a line that
    // holds no one-time code key.
    Q_INVOKABLE QVariantMap codeOf(const QString& line, double atSeconds) const;

Q_SIGNALS:
    void ticked();
    void runningChanged();

private:
    // Reads the clock and starts the timer for the next reading.
    void readAndArm();

    Clock _now = localClock();
    std::chrono::milliseconds _tick{1000};
    qint64 _nowSeconds = 0;
    int _holds = 0;
    QTimer _timer;
};

}  // namespace nimbral
