// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "TimedGuiApplication.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

namespace nimbral::bench {
namespace {

// Only the UI thread reads and writes these.
int nesting = 0;
double longestEventMs = 0;

}  // namespace

TimedGuiApplication::TimedGuiApplication(int& argc, char** argv) : QGuiApplication(argc, argv) {}

bool TimedGuiApplication::notify(QObject* receiver, QEvent* event) {
    if (QThread::currentThread() != thread()) {
        return QGuiApplication::notify(receiver, event);
    }
    // An event sent while another is delivered is part of that one's time.
    if (nesting > 0) {
        ++nesting;
        const bool handled = QGuiApplication::notify(receiver, event);
        --nesting;
        return handled;
    }
    QElapsedTimer clock;
    clock.start();
    ++nesting;
    bool handled = false;
    try {
        handled = QGuiApplication::notify(receiver, event);
    } catch (...) {
        --nesting;
        throw;
    }
    --nesting;
    longestEventMs = std::max(longestEventMs, double(clock.nsecsElapsed()) / 1e6);
    return handled;
}

double TimedGuiApplication::takeLongestEventMs() {
    const double longest = longestEventMs;
    longestEventMs = 0;
    return longest;
}

}  // namespace nimbral::bench
