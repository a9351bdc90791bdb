// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "BenchRepository.h"
#include "BenchVaults.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/files/AtomicFileWriter.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <vector>

namespace nimbral::bench {
namespace {

// The workspace's save of that vault on the worker: JSON, encryption, bundle, atomic file write.
void BM_SaveVaultWithAttachment(benchmark::State& state) {
    BenchRepository fixture;
    const Vault vault = vaultWithAttachment();
    // Making the vault peaks above what it holds (its bytes and their Base64 at once).
    resetPeakResident();
    const double before = peakResidentMB();
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture.repository->saveVault(vault));
    }
    state.counters["attachment_MiB"] = double(attachmentBytes) / (1024 * 1024);
    state.counters["peak_rss_MB"] = peakResidentMB();
    state.counters["peak_rise_MB"] = peakResidentMB() - before;
}
BENCHMARK(BM_SaveVaultWithAttachment)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Opening it again: the file read, the bundle parsed, the vault decrypted and its records read.
void BM_OpenVaultWithAttachment(benchmark::State& state) {
    BenchRepository fixture;
    fixture.repository->saveVault(vaultWithAttachment());
    const double before = peakResidentMB();
    for (auto _ : state) {
        const EncryptedVaultBundle bundle = fixture.repository->requireLocalVault();
        benchmark::DoNotOptimize(fixture.repository->unlockEncryptedVaultWithCurrentKey(bundle));
    }
    state.counters["peak_rss_MB"] = peakResidentMB();
    state.counters["peak_rise_MB"] = peakResidentMB() - before;
}
BENCHMARK(BM_OpenVaultWithAttachment)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The floor for the save: the same bytes encrypted with libsodium in one call and written with
// the same atomic writer, nothing else. Arg: the bytes, the raw file and the vault's JSON size.
void BM_SodiumEncryptAndWrite(benchmark::State& state) {
    const auto sodium = SodiumLibrary::load();
    const SodiumApi& api = sodium->api();
    QTemporaryDir folder;
    const QByteArray plain = randomBytes(state.range(0));
    std::vector<unsigned char> key(32), nonce(24);
    api.randombytes_buf(key.data(), key.size());
    api.randombytes_buf(nonce.data(), nonce.size());
    QByteArray cipher(plain.size() + 16, Qt::Uninitialized);
    for (auto _ : state) {
        unsigned long long length = 0;
        api.crypto_aead_xchacha20poly1305_ietf_encrypt(
            reinterpret_cast<unsigned char*>(cipher.data()), &length,
            reinterpret_cast<const unsigned char*>(plain.constData()), plain.size(), nullptr, 0,
            nullptr, nonce.data(), key.data());
        AtomicFileWriter::write(folder.filePath(QStringLiteral("plain.bin")), cipher);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SodiumEncryptAndWrite)
    ->Arg(attachmentBytes)
    ->Arg(140'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
}  // namespace nimbral::bench
