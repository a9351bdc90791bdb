// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The open vault's writer under random interleavings: edits, failing and held saves, merges of
// cloud versions, flushes, locks and holds, in an order a seed decides. Whatever the order, no
// edit is lost, a lock asked for happens exactly once, no hold outlives its flow and no two saves
// run at once.
//
// NIMBRAL_INTERLEAVING_SEEDS=<count> runs more seeds; NIMBRAL_INTERLEAVING_SEED=<n> replays one.

#include "WorkspaceTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace nimbral::test {
namespace {

// The cloud side's merge: the newer updatedAt per id wins, ids of either side are kept.
Vault newerEntryWins(const Vault& local, const Vault& remote) {
    QList<VaultEntry> entries = local.entries;
    for (const VaultEntry& theirs : remote.entries) {
        const auto ours = std::find_if(entries.begin(), entries.end(),
                                       [&](const VaultEntry& e) { return e.id == theirs.id; });
        if (ours == entries.end()) {
            entries.append(theirs);
        } else if (theirs.updatedAt.isAfter(ours->updatedAt)) {
            *ours = theirs;
        }
    }
    const Timestamp at =
        remote.updatedAt.isAfter(local.updatedAt) ? remote.updatedAt : local.updatedAt;
    return local.copyWith(at, std::nullopt, std::move(entries));
}

// Entries as readable lines: id, title and the time of the last change.
QStringList described(const QList<VaultEntry>& entries) {
    QStringList lines;
    for (const VaultEntry& entry : entries) {
        lines.append(entry.id + " \"" + entry.title + "\" " + entry.updatedAt.toString());
    }
    return lines;
}

// Spins the event loop until the condition holds (merges come back from Qt's thread pool, the
// save timer fires); the bound only keeps a broken run from hanging.
bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = 10s) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > bound.count()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

void spinFor(std::chrono::milliseconds time) {
    QElapsedTimer elapsed;
    elapsed.start();
    spinUntil([&] { return elapsed.nsecsElapsed() >= std::chrono::nanoseconds(time).count(); });
}

// One seed's run over a workspace of its own. User ids ("u…", and those the composer makes) are
// only ever the user's; cloud ids ("c…") come from the cloud and may be edited by the user, never
// deleted, so the merge (which keeps no deletions) never brings back an entry the user deleted.
class InterleavingRun {
public:
    explicit InterleavingRun(unsigned seed) : _random(seed) {
        AppDurations durations;
        // A zero debounce fires on the next turn of the event loop, amid the other steps; one
        // millisecond mostly waits for the pauses and the end of the run.
        durations.localSaveDebounce = pick(2) == 0 ? 0ms : 1ms;
        durations.clipboardClear = 20ms;
        _clipboard =
            std::make_unique<CopiedValueGuard>(_clipboardService, durations.clipboardClear);

        QList<VaultEntry> initial;
        for (const char* id : {"u0", "u1", "c0", "c1"}) {
            const VaultEntry entry =
                messageEntry(id, "main", QStringLiteral("начало ") + id, tick());
            initial.append(entry);
            _expected.insert_or_assign(entry.id, entry);
            _userIds.insert(entry.id);
            if (entry.id.startsWith(QLatin1Char('c'))) {
                _cloudVersions[entry.id].push_back(entry);
            }
        }
        _initial = vaultWith(initial);
        _workspace =
            std::make_unique<VaultWorkspace>(_initial, VaultWorkspaceServices{
                                                           .backend = _backend,
                                                           .dialogs = _dialogs,
                                                           .clipboard = *_clipboard,
                                                           .lock = [this] { ++_locks; },
                                                           .durations = durations,
                                                           .now = [this] { return tick(); },
                                                       });
    }

    InterleavingRun(const InterleavingRun&) = delete;
    InterleavingRun& operator=(const InterleavingRun&) = delete;

    ~InterleavingRun() {
        _holds.clear();
        _workspace.reset();
        _backend.releaseAll();
    }

    void play(int steps) {
        for (int step = 0; step < steps; ++step) {
            playOneStep();
        }
    }

    // Lets go of every hold and held save, lets every failure pass, and waits until every flow
    // has ended and nothing is left to store.
    bool settle() {
        _trace.emplace_back("settle");
        _backend.failures = 0;
        _holds.clear();
        _backend.releaseAll();
        return spinUntil([&] {
            const VaultSaver& saver = *_workspace->saver();
            return _flows == 0 && _backend.running == 0 &&
                   (saver.isEnded() || saver.state() == VaultSaver::State::idle);
        });
    }

    void checkInvariants() const {
        const VaultSaver& saver = *_workspace->saver();
        EXPECT_LE(_backend.mostRunning, 1) << "two saves ran at once";
        EXPECT_NE(saver.state(), VaultSaver::State::held) << "a hold outlived its flow";
        EXPECT_LE(_locks, 1) << "the lock ran more than once";
        if (_lockAsked) {
            EXPECT_EQ(_locks, 1) << "a lock asked for did not happen once the saves succeeded";
        } else {
            EXPECT_EQ(_locks, 0) << "a lock happened that nobody asked for";
        }
        const Vault& lastStored = _backend.stored.isEmpty() ? _initial : _backend.stored.last();
        if (saver.isEnded()) {
            checkHoldsEveryEdit(lastStored, "the last stored vault");
        } else {
            checkHoldsEveryEdit(_workspace->vault(), "the working copy");
            EXPECT_FALSE(saver.hasUnsavedChanges());
            EXPECT_EQ(described(lastStored.entries), described(_workspace->vault().entries))
                << "the open vault's last state is not the stored one";
        }
    }

    std::string trace() const {
        std::ostringstream text;
        for (const std::string& step : _trace) {
            text << step << ' ';
        }
        return text.str();
    }

private:
    enum class Step {
        add,
        addThroughComposer,
        edit,
        remove,
        failNextSaves,
        holdBackendSaves,
        releaseBackendSaves,
        applyRemote,
        flush,
        lockAfterSave,
        takeHold,
        dropHold,
        processEvents,
        pause,
    };

    struct Weighted {
        Step step;
        int weight;
    };

    static constexpr Weighted steps[] = {
        {Step::add, 12},
        {Step::addThroughComposer, 4},
        {Step::edit, 14},
        {Step::remove, 6},
        {Step::failNextSaves, 6},
        {Step::holdBackendSaves, 5},
        {Step::releaseBackendSaves, 6},
        {Step::applyRemote, 9},
        {Step::flush, 6},
        {Step::lockAfterSave, 2},
        {Step::takeHold, 4},
        {Step::dropHold, 5},
        {Step::processEvents, 16},
        {Step::pause, 2},
    };

    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(_random); }

    template <typename T>
    const T& pickOf(const std::vector<T>& items) {
        return items[static_cast<size_t>(pick(static_cast<int>(items.size())))];
    }

    Step nextStep() {
        int total = 0;
        for (const Weighted& w : steps) {
            total += w.weight;
        }
        int at = pick(total);
        for (const Weighted& w : steps) {
            if (at < w.weight) {
                return w.step;
            }
            at -= w.weight;
        }
        return Step::processEvents;
    }

    // One clock for the workspace and the cloud: a second per reading, so no two versions tie.
    Timestamp tick() {
        _now += 1'000'000;
        return Timestamp::fromMicrosecondsSinceEpoch(_now, false);
    }

    // No edit is made once the vault has ended: the user is on the access screen by then.
    bool open() const { return !_workspace->saver()->isEnded(); }

    std::vector<QString> presentIds(bool deletableOnly) const {
        std::vector<QString> ids;
        for (const VaultEntry& entry : _workspace->vault().entries) {
            if (!deletableOnly || !entry.id.startsWith(QLatin1Char('c'))) {
                ids.push_back(entry.id);
            }
        }
        return ids;
    }

    // The user's latest version of an entry is what the working copy holds right after the edit.
    void recordEdit(const QString& id) {
        const std::optional<VaultEntry> entry = _workspace->findEntry(id);
        ASSERT_TRUE(entry.has_value()) << id.toStdString() << " is missing right after its edit";
        _expected.insert_or_assign(id, *entry);
    }

    void playOneStep() {
        VaultWorkspace& ws = *_workspace;
        VaultSaver& saver = *ws.saver();
        switch (nextStep()) {
            case Step::add:
                if (open()) {
                    const QString id = QStringLiteral("u%1").arg(_nextId++);
                    _trace.push_back("add:" + id.toStdString());
                    _userIds.insert(id);
                    ws._saveEntry(messageEntry(id, pick(2) == 0 ? "main" : "notes",
                                               QStringLiteral("новая ") + id, tick()));
                    recordEdit(id);
                }
                break;
            case Step::addThroughComposer:
                if (open()) {
                    _trace.emplace_back("compose");
                    const std::vector<QString> before = presentIds(false);
                    ws.composer()->setText(QStringLiteral("заметка %1").arg(_nextId++));
                    ws.addEntry();
                    for (const QString& id : presentIds(false)) {
                        if (std::find(before.begin(), before.end(), id) == before.end()) {
                            _userIds.insert(id);
                            recordEdit(id);
                        }
                    }
                }
                break;
            case Step::edit:
                if (open()) {
                    const std::vector<QString> ids = presentIds(false);
                    if (!ids.empty()) {
                        const QString id = pickOf(ids);
                        _trace.push_back("edit:" + id.toStdString());
                        VaultEntry entry = *ws.findEntry(id);
                        entry.title = QStringLiteral("правка %1").arg(_nextId++);
                        ws._saveEntry(entry);
                        recordEdit(id);
                    }
                }
                break;
            case Step::remove:
                if (open()) {
                    const std::vector<QString> ids = presentIds(true);
                    if (!ids.empty()) {
                        const QString id = pickOf(ids);
                        _trace.push_back("delete:" + id.toStdString());
                        ws.deleteEntry(id);
                        _expected.erase(id);
                        _deleted.insert(id);
                    }
                }
                break;
            case Step::failNextSaves:
                _trace.emplace_back("fail");
                _backend.failures += 1 + pick(2);
                break;
            case Step::holdBackendSaves:
                _trace.emplace_back("holdSaves");
                _backend.hold = true;
                break;
            case Step::releaseBackendSaves:
                _trace.emplace_back("releaseSaves");
                if (pick(2) == 0) {
                    // Lets the saves waiting now go on; later ones still wait.
                    _backend.release();
                } else {
                    _backend.releaseAll();
                }
                break;
            case Step::applyRemote:
                _trace.emplace_back("applyRemote");
                startApplyRemote();
                break;
            case Step::flush:
                _trace.emplace_back("flush");
                run(ws._flushPendingLocalSave());
                break;
            case Step::lockAfterSave:
                if (open()) {
                    _trace.emplace_back("lockAfterSave");
                    _lockAsked = true;
                    run(ws._lockAfterSave());
                }
                break;
            case Step::takeHold:
                _trace.emplace_back("takeHold");
                _holds.push_back(saver.hold());
                break;
            case Step::dropHold:
                if (!_holds.empty()) {
                    _trace.emplace_back("dropHold");
                    auto hold = _holds.begin();
                    std::advance(hold, pick(static_cast<int>(_holds.size())));
                    _holds.erase(hold);
                }
                break;
            case Step::processEvents: {
                const int turns = 1 + pick(3);
                _trace.push_back("events" + std::to_string(turns));
                for (int i = 0; i < turns; ++i) {
                    QCoreApplication::processEvents();
                }
                break;
            }
            case Step::pause:
                _trace.emplace_back("pause");
                spinFor(1ms);
                break;
        }
    }

    // A cloud version with one to three entries: new ones, newer versions of cloud entries, or
    // a version older than one sent before.
    void startApplyRemote() {
        QList<VaultEntry> entries;
        const int count = 1 + pick(3);
        for (int i = 0; i < count; ++i) {
            const int kind = pick(3);
            if (kind == 0 || _cloudVersions.empty()) {
                const QString id = QStringLiteral("c%1").arg(_nextId++);
                entries.append(messageEntry(id, "main", QStringLiteral("из облака ") + id, tick()));
            } else {
                auto known = _cloudVersions.begin();
                std::advance(known, pick(static_cast<int>(_cloudVersions.size())));
                if (kind == 1) {
                    VaultEntry newer = known->second.back();
                    newer.title = QStringLiteral("облачная правка %1").arg(_nextId++);
                    newer.updatedAt = tick();
                    entries.append(newer);
                } else {
                    entries.append(pickOf(known->second));
                }
            }
            _cloudVersions[entries.last().id].push_back(entries.last());
        }
        Vault cloud = _initial.copyWith(tick(), std::nullopt, entries);
        run(applyRemote(std::move(cloud),
                        std::vector<VaultEntry>(entries.cbegin(), entries.cend())));
    }

    QCoro::Task<> applyRemote(Vault cloud, std::vector<VaultEntry> sent) {
        QCoro::Task<VaultSaver::Applied> applying =
            _workspace->saver()->applyRemote(std::move(cloud), newerEntryWins);
        const VaultSaver::Applied applied = co_await std::move(applying);
        if (applied.stored) {
            _mergedAndStored.insert(_mergedAndStored.end(), sent.begin(), sent.end());
        }
    }

    // Starts a flow that the run does not wait for, counting it until it ends.
    void run(QCoro::Task<> flow) { detach(counted(std::move(flow))); }

    QCoro::Task<> counted(QCoro::Task<> flow) {
        ++_flows;
        co_await std::move(flow);
        --_flows;
    }

    bool isCloudVersion(const VaultEntry& entry) const {
        const auto versions = _cloudVersions.find(entry.id);
        return versions != _cloudVersions.end() &&
               std::find(versions->second.begin(), versions->second.end(), entry) !=
                   versions->second.end();
    }

    void checkHoldsEveryEdit(const Vault& vault, const char* where) const {
        std::map<QString, VaultEntry> byId;
        for (const VaultEntry& entry : vault.entries) {
            EXPECT_TRUE(byId.insert_or_assign(entry.id, entry).second)
                << entry.id.toStdString() << " twice in " << where;
            EXPECT_TRUE(_userIds.contains(entry.id) || _cloudVersions.contains(entry.id))
                << "unknown entry " << entry.id.toStdString() << " in " << where;
        }
        for (const auto& [id, edit] : _expected) {
            const auto found = byId.find(id);
            if (found == byId.end()) {
                ADD_FAILURE() << "the edit of " << id.toStdString() << " is not in " << where;
                continue;
            }
            const VaultEntry& kept = found->second;
            if (kept.updatedAt == edit.updatedAt) {
                EXPECT_EQ(kept, edit)
                    << "the edit of " << id.toStdString() << " is changed in " << where;
            } else {
                // Only a newer cloud version, merged in, may take an edit's place.
                EXPECT_TRUE(kept.updatedAt.isAfter(edit.updatedAt) && isCloudVersion(kept))
                    << "the edit of " << id.toStdString() << " is replaced by another copy in "
                    << where;
            }
        }
        for (const QString& id : _deleted) {
            EXPECT_FALSE(byId.contains(id))
                << "the deleted " << id.toStdString() << " is back in " << where;
        }
        for (const VaultEntry& merged : _mergedAndStored) {
            const auto found = byId.find(merged.id);
            EXPECT_TRUE(found != byId.end() && !merged.updatedAt.isAfter(found->second.updatedAt))
                << "the cloud version of " << merged.id.toStdString()
                << " reported stored is not in " << where;
        }
    }

    std::mt19937 _random;
    qint64 _now = localTime("2025-03-05T09:00:00").microsecondsSinceEpoch();
    FakeWorkspaceBackend _backend;
    FakeWorkspaceDialogs _dialogs;
    FakeClipboard _clipboardService;
    std::unique_ptr<CopiedValueGuard> _clipboard;
    Vault _initial;
    std::unique_ptr<VaultWorkspace> _workspace;
    std::list<VaultSaver::Hold> _holds;
    int _flows = 0;
    int _locks = 0;
    bool _lockAsked = false;
    int _nextId = 2;
    std::map<QString, VaultEntry> _expected;
    std::set<QString> _deleted;
    std::set<QString> _userIds;
    std::map<QString, std::vector<VaultEntry>> _cloudVersions;
    std::vector<VaultEntry> _mergedAndStored;
    std::vector<std::string> _trace;
};

std::vector<unsigned> seedsToRun() {
    bool ok = false;
    const int one = qEnvironmentVariableIntValue("NIMBRAL_INTERLEAVING_SEED", &ok);
    if (ok) {
        return {static_cast<unsigned>(one)};
    }
    int count = qEnvironmentVariableIntValue("NIMBRAL_INTERLEAVING_SEEDS", &ok);
    if (!ok || count <= 0) {
        count = 2000;
    }
    std::vector<unsigned> seeds;
    for (int seed = 1; seed <= count; ++seed) {
        seeds.push_back(static_cast<unsigned>(seed));
    }
    return seeds;
}

// The merge runs off the UI thread; an edit made meanwhile has the cloud version merged again on
// top of the newest working copy. That second merge must start from the cloud version itself: a
// first result, which still holds what the user deleted meanwhile, would bring it back.
TEST_F(WorkspaceTest, AnEntryDeletedWhileACloudVersionIsMergedStaysDeleted) {
    open(vaultWith({messageEntry("kept", "main", "остаётся", localTime("2025-03-01T10:00:00")),
                    messageEntry("gone", "main", "удаляется", localTime("2025-03-01T10:00:00"))}),
         durations(1ms));
    const Vault cloud =
        vaultWith({messageEntry("cloud", "main", "из облака", localTime("2025-03-02T10:00:00"))});
    bool done = false;
    VaultSaver::Applied applied;
    const auto applying = [&]() -> QCoro::Task<> {
        QCoro::Task<VaultSaver::Applied> apply = ws().saver()->applyRemote(cloud, newerEntryWins);
        applied = co_await std::move(apply);
        done = true;
    };
    detach(applying());
    // The merge is running: the deletion comes in before its result.
    ASSERT_FALSE(done);
    ws().deleteEntry("gone");
    ASSERT_TRUE(eventually([&] { return done && !ws().saver()->hasUnsavedChanges(); }));

    EXPECT_TRUE(applied.stored);
    EXPECT_TRUE(applied.localChanges);
    EXPECT_EQ(idsOf(ws().vault().entries), QStringList({"kept", "cloud"}));
    EXPECT_EQ(idsOf(backend.saved.last().entries), QStringList({"kept", "cloud"}));
}

TEST(VaultSaverInterleavingTest, NoOrderOfEditsSavesMergesHoldsAndLocksLosesAnEditOrALock) {
    for (const unsigned seed : seedsToRun()) {
        SCOPED_TRACE(::testing::Message()
                     << "seed " << seed << " (replay with NIMBRAL_INTERLEAVING_SEED=" << seed
                     << ")");
        InterleavingRun run(seed);
        run.play(30 + static_cast<int>(seed % 31));
        const bool settled = run.settle();
        EXPECT_TRUE(settled) << "the run did not settle";
        if (settled) {
            run.checkInvariants();
        }
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "steps: " << run.trace();
            // One failing seed is enough to replay; the rest would only repeat it.
            break;
        }
    }
}

}  // namespace
}  // namespace nimbral::test
