// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// From pressing Enter on the access screen to the workspace's list filled, as the app runs it: the
// real bootstrap, session gate, vault worker and workspace in this process (offscreen, no
// window), the vault file on disk, Argon2id at the production cost. Each repetition locks the
// vault and unlocks it again.
//
//   build/bench/nimbral_unlock_bench
//
// Counters: argon2id_ms is one Argon2id at the production cost on this machine, on a thread of
// its own as the vault worker runs it, the median of one run before each unlock (the floor: one
// Argon2id here varies by a fifth from run to run); over_argon2id_ms is the median unlock minus
// that. ui_gap_ms is the longest the UI thread went without running a 1 ms
// timer during an unlock (a frame is 16 ms). The gap is measured in unlocks of its own, after
// the timed ones: on this 2-core machine a UI thread woken every millisecond slows the worker's
// Argon2id by up to a fifth, which would be charged to the unlock. ui_gap_floor_ms is the
// longest gap while a thread derives one key and nothing else runs: the scheduler's share.
// ui_event_ms is the longest piece of the app's own work on the UI thread in those unlocks:
// the longest event it delivered, or the submit itself. On this virtual machine the floor alone
// often passes 16 ms and at times reaches 100 ms (the whole machine is paused now and then), so
// the gap says little about the app; the longest event does.

#include "BenchRepository.h"
#include "BenchVaults.h"
#include "TimedGuiApplication.h"
#include "app/access/VaultSessionGate.h"
#include "app/home/VaultWorkspaceHost.h"
#include "app/shell/QuillboxApp.h"
#include "app/shell/QuillboxBootstrap.h"
#include "app/workspace/VaultMessageListModel.h"
#include "app/workspace/VaultWorkspace.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/storage/SecureVaultStorage.h"

#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace nimbral::bench {
namespace {

// Runs the event loop until done() holds; false after a minute.
bool runUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 60000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        // There is no running event loop to delete what was left for later (the ended workspace).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// One Argon2id at the production cost, in milliseconds.
double oneArgon2idMs() {
    const auto sodium = SodiumLibrary::load();
    const SodiumApi& api = sodium->api();
    const Argon2idParams params;
    std::vector<unsigned char> key(32), salt(16, 7);
    const QByteArray text = benchPassword.toUtf8();
    QElapsedTimer clock;
    clock.start();
    if (api.crypto_pwhash(key.data(), key.size(), text.constData(), text.size(), salt.data(),
                          params.iterations, std::size_t{1024} * params.memoryKiB,
                          crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("Argon2id failed");
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

// On a thread of its own, as the worker derives the key.
double argon2idOnAThreadMs() {
    double ms = 0;
    std::thread thread([&ms] { ms = oneArgon2idMs(); });
    thread.join();
    return ms;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A 1 ms timer on the UI thread and the longest gap between its ticks.
class GapMeter {
public:
    GapMeter() {
        _ticker.setTimerType(Qt::PreciseTimer);
        _ticker.setInterval(1);
        QObject::connect(&_ticker, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        _sinceTick.start();
        _ticker.start();
    }
    // The longest gap, in milliseconds.
    double stop() {
        tick();
        _ticker.stop();
        return _longest;
    }

private:
    void tick() {
        _longest = std::max(_longest, double(_sinceTick.nsecsElapsed()) / 1e6);
        _sinceTick.restart();
    }

    QTimer _ticker;
    QElapsedTimer _sinceTick;
    double _longest = 0;
};

// The longest gap of the UI thread's timer while another thread derives one key and nothing
// else runs: what this machine's scheduler alone costs the UI thread.
double argon2idGapMs() {
    GapMeter gaps;
    std::atomic<bool> done = false;
    gaps.start();
    std::thread thread([&done] {
        oneArgon2idMs();
        done = true;
    });
    runUntil([&done] { return done.load(); });
    thread.join();
    return gaps.stop();
}

// The vault file and the app over it.
class UnlockHarness {
public:
    explicit UnlockHarness(const Vault& vault) {
        _created.repository->saveVault(vault);
        const QString file = _created.file;
        _expectedRows = int(std::count_if(vault.entries.begin(), vault.entries.end(),
                                          [](const VaultEntry& e) { return e.space == "main"; }));
        BootstrapOptions options;
        options.makeStorage = [file](SecureKeyValueStore& store) {
            return std::make_unique<SecureVaultStorage>(store, file);
        };
        _bootstrap = std::make_unique<QuillboxBootstrap>(
            std::make_unique<InMemorySecureKeyValueStore>(), std::move(options));
        _bootstrap->start();
        if (!runUntil([this] { return _bootstrap->ready() && !gate().loading(); })) {
            throw std::runtime_error("the app did not start");
        }
    }

    // The UI thread's stalls during one unlock.
    struct Stalls {
        double longestGapMs = 0;
        double longestEventMs = 0;
    };

    // Unlocks, waits for the list, and locks again. Returns the unlock's milliseconds; with
    // stalls, runs a 1 ms timer on the UI thread meanwhile and raises stalls to the longest gap
    // between its ticks and the longest piece of the app's work.
    double unlockOnce(Stalls* stalls = nullptr) {
        gate().setMasterPassword(benchPassword);
        GapMeter gaps;
        QElapsedTimer clock;
        clock.start();
        if (stalls != nullptr) {
            gaps.start();
            TimedGuiApplication::takeLongestEventMs();
        }
        gate().submit();
        const double submitMs = double(clock.nsecsElapsed()) / 1e6;
        const bool filled = runUntil([this] {
            VaultWorkspace* workspace = _bootstrap->app()->workspaceHost()->workspace();
            return workspace != nullptr && workspace->messages()->rowCount() == _expectedRows;
        });
        const double elapsed = double(clock.nsecsElapsed()) / 1e6;
        if (stalls != nullptr) {
            stalls->longestGapMs = std::max(stalls->longestGapMs, gaps.stop());
            stalls->longestEventMs = std::max(
                {stalls->longestEventMs, submitMs, TimedGuiApplication::takeLongestEventMs()});
        }
        if (!filled) {
            throw std::runtime_error("the workspace was not filled");
        }
        gate().lockVault();
        if (!runUntil([this] {
                return !gate().vaultOpen() && !gate().busy() &&
                       _bootstrap->app()->workspaceHost()->home() == nullptr;
            })) {
            throw std::runtime_error("the vault did not lock");
        }
        return elapsed;
    }

private:
    VaultSessionGate& gate() { return *_bootstrap->app()->gate(); }

    // The vault file, made at the production cost; the app opens it with a store of its own.
    BenchRepository _created{Argon2idParams{}};
    std::unique_ptr<QuillboxBootstrap> _bootstrap;
    int _expectedRows = 0;
};

void runUnlocks(benchmark::State& state, const Vault& vault) {
    UnlockHarness harness(vault);
    std::vector<double> floors;
    std::vector<double> unlocks;
    for (auto _ : state) {
        state.PauseTiming();
        floors.push_back(argon2idOnAThreadMs());
        state.ResumeTiming();
        const double ms = harness.unlockOnce();
        unlocks.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    UnlockHarness::Stalls stalls;
    double floorGap = 0;
    for (int i = 0; i < 3; ++i) {
        harness.unlockOnce(&stalls);
        floorGap = std::max(floorGap, argon2idGapMs());
    }
    state.counters["argon2id_ms"] = median(floors);
    state.counters["over_argon2id_ms"] = median(unlocks) - median(floors);
    state.counters["ui_gap_ms"] = stalls.longestGapMs;
    state.counters["ui_event_ms"] = stalls.longestEventMs;
    state.counters["ui_gap_floor_ms"] = floorGap;
    state.counters["peak_MB"] = peakResidentMB();
}

void BM_UnlockToList_10000Entries(benchmark::State& state) {
    runUnlocks(state, sampleVault(10000));
}
BENCHMARK(BM_UnlockToList_10000Entries)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_UnlockToList_100MiBFile(benchmark::State& state) {
    // The note with the file in the space the workspace opens on, so that its row is built.
    Vault vault = vaultWithAttachment();
    for (VaultEntry& entry : vault.entries) {
        entry.space = QStringLiteral("main");
    }
    runUnlocks(state, vault);
}
BENCHMARK(BM_UnlockToList_100MiBFile)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nimbral::bench
