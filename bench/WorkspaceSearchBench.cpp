// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "BenchVaults.h"
#include "app/workspace/ClipboardService.h"
#include "app/workspace/CopiedValueGuard.h"
#include "app/workspace/EntrySearchIndex.h"
#include "app/workspace/VaultWorkspace.h"
#include "app/workspace/VaultWorkspaceBackend.h"
#include "app/workspace/WorkspaceDialogs.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <utility>

namespace nimbral::bench {
namespace {

// The workspace's surroundings, inert: nothing is saved, asked or copied while measuring.
class NoBackend final : public VaultWorkspaceBackend {
public:
    QCoro::Task<Vault> saveVault(Vault vault) override { co_return vault; }
    QCoro::Task<Vault> saveMergedVault(Vault vault, EncryptedVaultBundle) override {
        co_return vault;
    }
    QCoro::Task<Vault> changeMasterPassword(Vault vault, QString, QString) override {
        co_return vault;
    }
};
class NoDialogs final : public WorkspaceDialogs {
public:
    QCoro::Task<std::optional<VaultEntry>> editEntry(VaultEntry) override {
        co_return std::nullopt;
    }
    QCoro::Task<bool> confirmLockWithoutSaving() override { co_return false; }
};
class NoClipboard final : public ClipboardService {
public:
    void setSecretText(const QString&) override {}
    QString text() const override { return {}; }
    void clear() override {}
};

struct Workspace {
    explicit Workspace(int entries) : Workspace(sampleVault(entries)) {}
    explicit Workspace(Vault vault) {
        AppDurations durations;
        durations.localSaveDebounce = std::chrono::hours(24);
        workspace = std::make_unique<VaultWorkspace>(
            std::move(vault), VaultWorkspaceServices{.backend = backend,
                                                     .dialogs = dialogs,
                                                     .clipboard = guard,
                                                     .lock = [] {},
                                                     .durations = durations});
        // As in the app before anyone types: the search texts lowered on Qt's thread pool and
        // taken back on this thread.
        while (QThreadPool::globalInstance()->activeThreadCount() > 0) {
            QThread::msleep(1);
        }
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    NoBackend backend;
    NoDialogs dialogs;
    NoClipboard clipboard;
    CopiedValueGuard guard{clipboard, std::chrono::hours(24)};
    std::unique_ptr<VaultWorkspace> workspace;
};

// Typing "user42", then deleting it again, ending with an empty field: one query per keystroke.
const QStringList keystrokes = {"u",     "us",   "use", "user", "user4", "user42",
                                "user4", "user", "use", "us",   "u",     ""};

// One keystroke in the search field, as the workspace answers it: the matching entries of the
// active space, newest first, as positions in the vault's entries, from the index already built.
void BM_SortedRowsMatching(benchmark::State& state) {
    Workspace w(static_cast<int>(state.range(0)));
    w.workspace->_sortedRowsMatching(QString());
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            w.workspace->_sortedRowsMatching(keystrokes[i++ % keystrokes.size()]));
    }
}
BENCHMARK(BM_SortedRowsMatching)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same answered as a list of entries (what the tests read): every match copied.
void BM_SortedEntriesMatching(benchmark::State& state) {
    Workspace w(static_cast<int>(state.range(0)));
    w.workspace->_sortedEntriesMatching(QString());
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            w.workspace->_sortedEntriesMatching(keystrokes[i++ % keystrokes.size()]));
    }
}
BENCHMARK(BM_SortedEntriesMatching)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same keystroke through setQuery: the search plus the list model's update.
void BM_SetQuery(benchmark::State& state) {
    Workspace w(static_cast<int>(state.range(0)));
    qsizetype i = 0;
    for (auto _ : state) {
        w.workspace->setQuery(keystrokes[i++ % keystrokes.size()]);
    }
}
BENCHMARK(BM_SetQuery)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// What the UI thread pays when a vault arrives: the entries ordered per space; the texts are
// lowered elsewhere (BM_SearchTextsLowered) or by the first search.
void BM_SearchIndexOrder(benchmark::State& state) {
    const Vault vault = sampleVault(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        EntrySearchIndex index;
        index.update(vault.entries);
        benchmark::DoNotOptimize(index.matching(QStringLiteral("main"), QString()));
    }
}
BENCHMARK(BM_SearchIndexOrder)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The texts lowered for search, as the job on Qt's thread pool does it.
void BM_SearchTextsLowered(benchmark::State& state) {
    const Vault vault = sampleVault(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(EntrySearchIndex::lowerTexts(vault.entries));
    }
}
BENCHMARK(BM_SearchTextsLowered)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One edit saved beside an entry with a 100 MiB file: the list and the index must not compare
// the file's bytes.
void BM_SaveEntryBesideLargeFile(benchmark::State& state) {
    Vault vault = sampleVault(static_cast<int>(state.range(0)));
    vault.entries.append(vaultWithAttachment().entries);
    Workspace w(std::move(vault));
    w.workspace->setActiveSpace(QStringLiteral("notes"));
    const QList<VaultEntry> entries = w.workspace->_entries();
    qsizetype i = 0;
    for (auto _ : state) {
        VaultEntry entry = entries[(i++ * 7919) % (entries.size() - 1)];
        w.workspace->_saveEntry(entry);
    }
}
BENCHMARK(BM_SaveEntryBesideLargeFile)->Arg(10000)->Unit(benchmark::kMillisecond);

// The first search after the vault changed: the index is built anew (lower-cased texts, order).
void BM_SearchIndexBuild(benchmark::State& state) {
    const Vault vault = sampleVault(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        EntrySearchIndex index;
        index.update(vault.entries);
        benchmark::DoNotOptimize(index.matching(QStringLiteral("main"), QStringLiteral("user4")));
    }
}
BENCHMARK(BM_SearchIndexBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One edit saved in the working copy: new vault value, new index, list update. The disk save,
// which runs on the worker, is not measured. With a second argument of 1 a search is shown: the
// list then holds only the matches, found again after the edit.
void BM_SaveEntry(benchmark::State& state) {
    Workspace w(static_cast<int>(state.range(0)));
    if (state.range(1) != 0) {
        w.workspace->setQuery(QStringLiteral("user4"));
    }
    const QList<VaultEntry> entries = w.workspace->_entries();
    qsizetype i = 0;
    for (auto _ : state) {
        w.workspace->_saveEntry(entries[(i++ * 7919) % entries.size()]);
    }
}
BENCHMARK(BM_SaveEntry)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"", "searching"})
    ->Unit(benchmark::kMillisecond);

// One entry deleted from the working copy, as the list and the index take it; each iteration
// deletes another entry, so the vault shrinks by the number of iterations.
void BM_DeleteEntry(benchmark::State& state) {
    Workspace w(static_cast<int>(state.range(0)));
    qsizetype i = 0;
    for (auto _ : state) {
        const QList<VaultEntry>& entries = w.workspace->vault().entries;
        w.workspace->_deleteEntry(entries[(i++ * 7919) % entries.size()]);
    }
}
BENCHMARK(BM_DeleteEntry)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nimbral::bench
