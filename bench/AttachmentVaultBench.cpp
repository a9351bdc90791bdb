#include "core/crypto/SodiumLibrary.h"
#include "core/crypto/VaultCryptoFactory.h"
#include "core/files/AtomicFileWriter.h"
#include "core/storage/InMemorySecureKeyValueStore.h"
#include "core/storage/SecureVaultStorage.h"
#include "core/vault/VaultRepository.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <vector>

namespace nimbral::bench {
namespace {

constexpr qsizetype attachmentBytes = qsizetype(100) * 1024 * 1024;

// The process's resident high-water mark so far, in MB. Run one benchmark per process
// (--benchmark_filter) for a figure that belongs to it alone.
double peakResidentMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024 / 1e6;
}

QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(20250305);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / sizeof(quint32));
    return bytes;
}

// A vault with one note that carries a 100 MiB file, as the workspace would hold it.
Vault vaultWithAttachment() {
    const Timestamp at = Timestamp::parse(std::string_view("2025-03-05T09:00:00.000001"));
    VaultEntry entry{
        .id = QStringLiteral("message-1"),
        .space = QStringLiteral("notes"),
        .title = QStringLiteral("archive.bin"),
        .attachments = {{.id = QStringLiteral("attachment-1-0"),
                         .name = QStringLiteral("archive.bin"),
                         .size = attachmentBytes,
                         .base64Data = randomBytes(attachmentBytes).toBase64(),
                         .createdAt = at}},
        .updatedAt = at,
    };
    Vault vault = Vault::empty(at);
    vault.entries.append(entry);
    return vault;
}

struct Fixture {
    QTemporaryDir folder;
    InMemorySecureKeyValueStore store;
    SecureVaultStorage storage{store, folder.filePath(QStringLiteral("vault.json"))};
    std::unique_ptr<VaultCrypto> crypto;
    std::unique_ptr<VaultRepository> repository;

    Fixture() {
        ProductionCryptoConfig config;
        config.argon2idParams = {.memoryKiB = 8192, .iterations = 1, .parallelism = 1};
        crypto = makeVaultCrypto(config);
        repository = std::make_unique<VaultRepository>(storage, *crypto);
        repository->createEmptyVault(QStringLiteral("benchmark password"), std::nullopt);
    }
};

// The workspace's save of that vault on the worker: JSON, encryption, bundle, atomic file write.
void BM_SaveVaultWithAttachment(benchmark::State& state) {
    Fixture fixture;
    const Vault vault = vaultWithAttachment();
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
    Fixture fixture;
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
