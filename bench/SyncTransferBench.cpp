// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The sync client moving the vault with a 100 MiB file to and from a sync service. The service
// runs in this process on a loopback port, so the figures include its share: reading and
// checking the upload, storing it in SQLite, and writing the download's answer.

#include "BenchVaults.h"
#include "core/crypto/VaultCryptoFactory.h"
#include "core/sync/HttpSyncApi.h"
#include "core/sync/SyncEndpoint.h"
#include "support/sync/AwaitTask.h"
#include "support/sync/LocalSyncService.h"

#include <QNetworkAccessManager>

#include <benchmark/benchmark.h>

#include <chrono>

namespace nimbral::bench {
namespace {

using test::awaitTask;

// The encrypted bundle of that vault, as the workspace would upload it.
const EncryptedVaultBundle& attachmentBundle() {
    static const EncryptedVaultBundle bundle = [] {
        ProductionCryptoConfig config;
        config.argon2idParams = {.memoryKiB = 8192, .iterations = 1, .parallelism = 1};
        return makeVaultCrypto(config)->createVault(QStringLiteral("benchmark password"),
                                                    std::nullopt, vaultWithAttachment());
    }();
    return bundle;
}

struct SyncFixture {
    test::LocalSyncService service;
    QNetworkAccessManager network;
    SyncEndpoint endpoint{service.address()};
    // Limits far above the app's 20 s, so that a slow run is measured rather than cut off; a
    // figure above 20 s means that the app's upload would fail on this machine.
    HttpSyncApi api{network, endpoint,
                    HttpSyncApi::Limits{.responseHead = std::chrono::minutes(5),
                                        .responseBody = std::chrono::minutes(5)}};
    int accounts = 0;

    SyncSession connectNewAccount() {
        const QString email = QStringLiteral("bench-%1@example.com").arg(++accounts);
        return awaitTask(api.connect(email, QStringLiteral("sync-pass-1"), QStringLiteral("PC"),
                                     QStringLiteral("desktop-client:PC"),
                                     QStringLiteral("local-device-package:PC")));
    }
};

// A device's first sync of that vault: connect (sign-in and the empty latest vault), then the
// upload (bundle text, hash, request, the service's checks and its database write).
void BM_SyncConnectAndFirstUpload(benchmark::State& state) {
    const EncryptedVaultBundle& bundle = attachmentBundle();
    SyncFixture fixture;
    const double before = peakResidentMB();
    for (auto _ : state) {
        const SyncSession session = fixture.connectNewAccount();
        benchmark::DoNotOptimize(awaitTask(fixture.api.uploadVault(0, bundle, session)));
    }
    state.counters["peak_rss_MB"] = peakResidentMB();
    state.counters["peak_rise_MB"] = peakResidentMB() - before;
}
BENCHMARK(BM_SyncConnectAndFirstUpload)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// Another device taking it: the service's answer, the answer and the bundle text read off the
// UI thread, the bundle's objects.
void BM_SyncDownload(benchmark::State& state) {
    SyncFixture fixture;
    const SyncSession session = fixture.connectNewAccount();
    awaitTask(fixture.api.uploadVault(0, attachmentBundle(), session));
    const double before = peakResidentMB();
    for (auto _ : state) {
        benchmark::DoNotOptimize(awaitTask(fixture.api.downloadLatestVault(session)));
    }
    state.counters["peak_rss_MB"] = peakResidentMB();
    state.counters["peak_rise_MB"] = peakResidentMB() - before;
}
BENCHMARK(BM_SyncDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace nimbral::bench
