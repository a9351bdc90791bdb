// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/models/LocalTimeZone.h"

#ifdef NIMBRAL_BENCH_GUI
#include "TimedGuiApplication.h"
#else
#include <QCoreApplication>
#endif

#include <benchmark/benchmark.h>

// The workspace's state classes are QObjects with timers: they want an application object. The
// whole app's (NIMBRAL_BENCH_GUI) wants a GUI one, which times its events; no window is shown.
int main(int argc, char** argv) {
    // As the app and the tool start.
    nimbral::pinLocalTimeZoneRules();
#ifdef NIMBRAL_BENCH_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    nimbral::bench::TimedGuiApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
