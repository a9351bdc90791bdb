// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "BenchRepository.h"
#include "BenchVaults.h"

#include <benchmark/benchmark.h>

namespace nimbral::bench {
namespace {

// A full local save of a vault with the given number of entries, as the workspace's save runs it
// on the worker: the vault's JSON written, encrypted under the current vault key, and the vault
// file replaced atomically (temporary file, flush, rename) in a temporary folder.
void BM_SaveVault(benchmark::State& state) {
    // Only the vault's creation derives a key; a save never does.
    BenchRepository fixture;
    VaultRepository& repository = *fixture.repository;

    const Vault vault = sampleVault(static_cast<int>(state.range(0)));
    const qint64 jsonBytes = vault.toJsonText().size();
    for (auto _ : state) {
        benchmark::DoNotOptimize(repository.saveVault(vault));
    }
    state.SetBytesProcessed(state.iterations() * jsonBytes);
    state.counters["json_MB"] = double(jsonBytes) / 1e6;
}
BENCHMARK(BM_SaveVault)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Unlocking it with the master password as the gate does, on the worker's side, with a cheap
// Argon2id: the file read, the key unwrapped, the vault decrypted and its records read.
void BM_UnlockVault(benchmark::State& state) {
    BenchRepository fixture({.memoryKiB = 8, .iterations = 1, .parallelism = 1});
    VaultRepository& repository = *fixture.repository;
    repository.saveVault(sampleVault(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(repository.unlockWithMasterPassword(benchPassword));
    }
}
BENCHMARK(BM_UnlockVault)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace nimbral::bench
