// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Opening a KDBX 4 database of 10,000 entries for the import (readKdbx, as the import runs it off
// the UI thread), beside one Argon2id of the same cost alone. The goal: the open takes at most
// the Argon2id plus 1 s. The database is written by pykeepass (tests/core/import/make-kdbx.py)
// once per run: ChaCha20, gzip, Argon2id at our own vaults' cost (128 MiB, 3 passes, one lane),
// 100 groups, each entry with a protected password and PIN and a custom field.

#include "core/crypto/ProductionCryptoConfig.h"
#include "core/import/KdbxCrypto.h"
#include "core/import/KdbxReader.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <optional>

namespace nimbral::bench {
namespace {

constexpr int entryCount = 10000;
const QString kdbxPassword = QStringLiteral("Пароль 1 ünï €");

// Empty when pykeepass could not write it (the benchmark then says so and skips).
const QByteArray& manyEntriesDatabase() {
    static const QByteArray file = [] {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("many.kdbx"));
        QProcess python;
        python.start(QStringLiteral(NIMBRAL_PYKEEPASS_PYTHON),
                     {QStringLiteral(NIMBRAL_MAKE_KDBX), QStringLiteral("--entries"),
                      QString::number(entryCount), path});
        if (!python.waitForFinished(300'000) || python.exitCode() != 0) {
            return QByteArray();
        }
        QFile out(path);
        return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
    }();
    return file;
}

void BM_KdbxOpen(benchmark::State& state) {
    const QByteArray& file = manyEntriesDatabase();
    if (file.isEmpty()) {
        state.SkipWithError("pykeepass could not write the database");
        return;
    }
    qsizetype items = 0;
    for (auto _ : state) {
        items = import::readKdbx(file, kdbxPassword, std::nullopt).items.size();
    }
    if (items != entryCount) {
        state.SkipWithError("the database did not give every entry");
    }
    state.counters["file_MB"] = double(file.size()) / 1e6;
}
BENCHMARK(BM_KdbxOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The floor: the same Argon2id with nothing else.
void BM_KdbxArgon2idAlone(benchmark::State& state) {
    const Argon2idParams cost;
    const std::array<unsigned char, 32> key{};
    const std::array<char, 32> salt{};
    std::array<unsigned char, 32> out{};
    import::kdbx::Argon2Input input;
    input.id = true;
    input.salt = QByteArrayView(salt.data(), salt.size());
    input.iterations = cost.iterations;
    input.memoryKiB = cost.memoryKiB;
    input.parallelism = cost.parallelism;
    input.version = 0x13;
    for (auto _ : state) {
        const char* reason = nullptr;
        benchmark::DoNotOptimize(import::kdbx::argon2(input, key.data(), out.data(), &reason));
    }
}
BENCHMARK(BM_KdbxArgon2idAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace nimbral::bench
