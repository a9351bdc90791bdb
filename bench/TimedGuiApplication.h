// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QGuiApplication>

namespace nimbral::bench {

// The application of the in-process app benchmarks. It times each event it delivers on the UI
// thread, from the outermost delivery in: that is every piece of work the app does there (slots
// of queued signals, resumed coroutines, timers, deleting), each of which holds up the next
// frame. A gap of the UI thread's timer also holds the time this machine's scheduler gave to
// other threads and other programs; the longest event is the app's own share of it.
class TimedGuiApplication : public QGuiApplication {
public:
    TimedGuiApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The longest event delivered since the last call, in milliseconds; starts over.
    static double takeLongestEventMs();
};

}  // namespace nimbral::bench
