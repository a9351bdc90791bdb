#include "BenchVaults.h"
#include "core/crypto/VaultCryptoFactory.h"
#include "core/storage/InMemorySecureKeyValueStore.h"
#include "core/storage/SecureVaultStorage.h"
#include "core/vault/VaultRepository.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace nimbral::bench {
namespace {

// A full local save of a vault with the given number of entries, as the workspace's save runs it
// on the worker: the vault's JSON written, encrypted under the current vault key, and the vault
// file replaced atomically (temporary file, flush, rename) in a temporary folder.
void BM_SaveVault(benchmark::State& state) {
    QTemporaryDir folder;
    InMemorySecureKeyValueStore store;
    SecureVaultStorage storage(store, folder.filePath(QStringLiteral("vault.json")));
    ProductionCryptoConfig config;
    // Only the vault's creation derives a key; a save never does.
    config.argon2idParams = {.memoryKiB = 8192, .iterations = 1, .parallelism = 1};
    const std::unique_ptr<VaultCrypto> crypto = makeVaultCrypto(config);
    VaultRepository repository(storage, *crypto);
    repository.createEmptyVault(QStringLiteral("benchmark password"), std::nullopt);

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
    QTemporaryDir folder;
    InMemorySecureKeyValueStore store;
    SecureVaultStorage storage(store, folder.filePath(QStringLiteral("vault.json")));
    ProductionCryptoConfig config;
    config.argon2idParams = {.memoryKiB = 8, .iterations = 1, .parallelism = 1};
    const std::unique_ptr<VaultCrypto> crypto = makeVaultCrypto(config);
    VaultRepository repository(storage, *crypto);
    repository.createEmptyVault(QStringLiteral("benchmark password"), std::nullopt);
    repository.saveVault(sampleVault(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            repository.unlockWithMasterPassword(QStringLiteral("benchmark password")));
    }
}
BENCHMARK(BM_UnlockVault)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace nimbral::bench
