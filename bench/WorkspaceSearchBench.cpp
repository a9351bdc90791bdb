#include "BenchVaults.h"
#include "app/workspace/ClipboardService.h"
#include "app/workspace/CopiedValueGuard.h"
#include "app/workspace/EntrySearchIndex.h"
#include "app/workspace/VaultWorkspace.h"
#include "app/workspace/VaultWorkspaceBackend.h"
#include "app/workspace/WorkspaceDialogs.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace nimbral::bench {
namespace {

// The workspace's surroundings, inert: nothing is saved, asked or copied while measuring.
class NoBackend final : public VaultWorkspaceBackend {
public:
    QCoro::Task<Vault> saveVault(Vault vault) override { co_return vault; }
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
    explicit Workspace(int entries) {
        AppDurations durations;
        durations.localSaveDebounce = std::chrono::hours(24);
        workspace = std::make_unique<VaultWorkspace>(
            sampleVault(entries), VaultWorkspaceServices{.backend = backend,
                                                         .dialogs = dialogs,
                                                         .clipboard = guard,
                                                         .lock = [] {},
                                                         .durations = durations});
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
// active space, newest first, from the index already built for the vault.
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
// which runs on the worker, is not measured.
void BM_SaveEntry(benchmark::State& state) {
    Workspace w(static_cast<int>(state.range(0)));
    const QList<VaultEntry> entries = w.workspace->_entries();
    qsizetype i = 0;
    for (auto _ : state) {
        w.workspace->_saveEntry(entries[(i++ * 7919) % entries.size()]);
    }
}
BENCHMARK(BM_SaveEntry)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nimbral::bench
