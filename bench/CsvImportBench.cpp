// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/import/CsvExport.h"
#include "core/import/CsvImport.h"
#include "core/import/ImportedEntries.h"

#include <QByteArray>
#include <QString>

#include <benchmark/benchmark.h>

namespace nimbral::bench {
namespace {

using namespace nimbral::import;

// A Bitwarden CSV export of n items as a large vault would give: a folder, a name, a site, a
// login, a password that needs quoting, every tenth a TOTP key, two custom fields and notes of
// two lines.
QByteArray bitwardenCsv(int n) {
    QByteArray csv =
        "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,"
        "login_password,login_totp\n";
    csv.reserve(n * 220);
    for (int i = 0; i < n; ++i) {
        csv += QStringLiteral(
                   "Folder %1,0,login,Site %2,\"note of item %2\nsecond line, with a "
                   "comma\",\"PIN: %3\nQuestion: blue\",0,https://site%2.example/login,"
                   "user%2@example.com,\"p\"\"w,%4\",%5\n")
                   .arg(i % 100)
                   .arg(i)
                   .arg(i % 10000, 4, 10, QLatin1Char('0'))
                   .arg(i * 7919 % 100000)
                   .arg(i % 10 == 0 ? QStringLiteral("JBSWY3DPEHPK3PXP") : QString())
                   .toUtf8();
    }
    return csv;
}

EntryConversionOptions conversion(QList<VaultEntry> existing = {}) {
    EntryConversionOptions options;
    options.time = Timestamp::parse(std::string_view("2025-03-05T09:05:00.000"));
    options.existing = std::move(existing);
    return options;
}

// The file read into items: the CSV reader and the dialect.
void BM_ReadCsv(benchmark::State& state) {
    const QByteArray csv = bitwardenCsv(int(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(readCsv(csv));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * csv.size());
}
BENCHMARK(BM_ReadCsv)->Arg(10'000)->Unit(benchmark::kMillisecond);

// The whole import before the save: reading, and the entries made and checked for copies of
// each other and of a vault that holds as many entries already.
void BM_ImportCsv(benchmark::State& state) {
    const int n = int(state.range(0));
    const QByteArray csv = bitwardenCsv(n);
    const QList<VaultEntry> existing =
        toVaultEntries(readCsv(bitwardenCsv(n).replace("Site ", "Old site ")), conversion())
            .entries;
    for (auto _ : state) {
        const ImportedEntries imported = toVaultEntries(readCsv(csv), conversion(existing));
        if (imported.entries.size() != n) {
            state.SkipWithError("not every item became an entry");
        }
        benchmark::DoNotOptimize(imported);
    }
}
BENCHMARK(BM_ImportCsv)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_ExportCsv(benchmark::State& state) {
    const QList<VaultEntry> entries =
        toVaultEntries(readCsv(bitwardenCsv(int(state.range(0)))), conversion()).entries;
    for (auto _ : state) {
        benchmark::DoNotOptimize(exportCsv(entries));
    }
}
BENCHMARK(BM_ExportCsv)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nimbral::bench
