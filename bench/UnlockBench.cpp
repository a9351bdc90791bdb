// From pressing Enter on the access screen to the workspace's list filled, as the app runs it: the
// real bootstrap, session gate, vault worker and workspace in this process (offscreen, no
// window), the vault file on disk, Argon2id at the production cost. Each repetition locks the
// vault and unlocks it again.
//
//   build/bench/nimbral_unlock_bench
//
// Counters: argon2id_ms is one Argon2id at the production cost on this machine (the floor);
// over_argon2id_ms is the mean unlock minus that; open_after_ms is the mean time until the gate
// held the decrypted vault (the worker's part: Argon2id, decryption, reading); ui_gap_ms is the
// longest the UI thread went without running a 1 ms timer during any unlock (a frame is 16 ms).

#include "BenchRepository.h"
#include "BenchVaults.h"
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
#include <functional>
#include <stdexcept>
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
double argon2idMs() {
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

    // Unlocks, waits for the list, and locks again. Returns the unlock's milliseconds and adds
    // the longest gap of the UI thread's 1 ms timer to longestGapMs.
    double unlockOnce(double& longestGapMs, double& openedMs) {
        gate().setMasterPassword(benchPassword);
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGapMs = std::max(longestGapMs, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        QElapsedTimer clock;
        // When the gate holds the decrypted vault: the worker's part is over.
        const QMetaObject::Connection opened =
            QObject::connect(&gate(), &VaultSessionGate::stateChanged, [&] {
                if (gate().vaultOpen() && openedMs < 0) {
                    openedMs = double(clock.nsecsElapsed()) / 1e6;
                }
            });
        openedMs = -1;
        clock.start();
        sinceTick.start();
        ticker.start();
        gate().submit();
        const bool filled = runUntil([this] {
            VaultWorkspace* workspace = _bootstrap->app()->workspaceHost()->workspace();
            return workspace != nullptr && workspace->messages()->rowCount() == _expectedRows;
        });
        const double elapsed = double(clock.nsecsElapsed()) / 1e6;
        longestGapMs = std::max(longestGapMs, double(sinceTick.nsecsElapsed()) / 1e6);
        ticker.stop();
        QObject::disconnect(opened);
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
    const double floor = argon2idMs();
    UnlockHarness harness(vault);
    double longestGap = 0;
    double total = 0;
    double totalOpened = 0;
    for (auto _ : state) {
        double openedMs = 0;
        const double ms = harness.unlockOnce(longestGap, openedMs);
        total += ms;
        totalOpened += openedMs;
        state.SetIterationTime(ms / 1000);
    }
    state.counters["argon2id_ms"] = floor;
    state.counters["over_argon2id_ms"] = total / double(state.iterations()) - floor;
    state.counters["open_after_ms"] = totalOpened / double(state.iterations());
    state.counters["ui_gap_ms"] = longestGap;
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
