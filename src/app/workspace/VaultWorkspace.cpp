#include "app/workspace/VaultWorkspace.h"

#include "app/common/DetachedTask.h"
#include "app/workspace/CopiedValueGuard.h"
#include "app/workspace/EntryMessageText.h"
#include "app/workspace/VaultWorkspaceBackend.h"
#include "app/workspace/WorkspaceDialogs.h"
#include "app/workspace/WorkspaceMessages.h"
#include "core/worker/OffThread.h"

#include <QCoro/QCoroFuture>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace nimbral {

VaultWorkspace::VaultWorkspace(Vault vault, VaultWorkspaceServices services, QObject* parent)
    : QObject(parent),
      _services(std::move(services)),
      _vault(std::move(vault)),
      _attachments(AttachmentServices{
                       .codec = _services.backend,
                       .files = _services.files,
                       .now = _services.now,
                       .showSnack = [this](const QString& text) { _showSnack(text); },
                       .findAttachment =
                           [this](const QString& entryId, const QString& attachmentId) {
                               return findAttachment(entryId, attachmentId);
                           },
                       .progressDelay = _services.durations.fileProgressDelay,
                   },
                   this),
      _snacks(_services.durations.snackDuration) {
    _localSaveTimer.setSingleShot(true);
    _localSaveTimer.setObjectName(QStringLiteral("localSaveTimer"));
    _localSaveTimer.setTimerType(Qt::PreciseTimer);
    _localSaveTimer.setInterval(_services.durations.localSaveDebounce);
    connect(&_localSaveTimer, &QTimer::timeout, this, [this] { detach(_flushPendingLocalSave()); });
    connect(&_composer, &ComposerState::sendRequested, this, &VaultWorkspace::_addEntry);
    refreshList();
}

VaultWorkspace::~VaultWorkspace() {
    end();
}

void VaultWorkspace::end() {
    const bool wasEnded = std::exchange(_ended, true);
    _localSaveTimer.stop();
    _attachments.end();
    if (!wasEnded) {
        Q_EMIT savingStateChanged();
    }
}

QString VaultWorkspace::emptyStateText() const {
    return QString::fromUtf16(_activeSpace == notesSpace ? workspacemessages::emptyNotes
                                                         : workspacemessages::emptyMessages);
}

int VaultWorkspace::chatThreadCount() const {
    return static_cast<int>(
        std::count_if(_vault.entries.cbegin(), _vault.entries.cend(), [](const VaultEntry& entry) {
            return entry.space == chatsSpace && entry.id != chatIdentityEntryId;
        }));
}

void VaultWorkspace::setActiveSpace(const QString& space) {
    if (space == _activeSpace) {
        return;
    }
    _activeSpace = space;
    refreshList();
    Q_EMIT activeSpaceChanged();
}

void VaultWorkspace::setQuery(const QString& text) {
    if (text == _query) {
        return;
    }
    _query = text;
    refreshList();
    Q_EMIT queryChanged();
}

void VaultWorkspace::editEntry(const QString& entryId) {
    if (std::optional<VaultEntry> entry = findEntry(entryId)) {
        detach(_editEntry(std::move(*entry)));
    }
}

void VaultWorkspace::deleteEntry(const QString& entryId) {
    if (std::optional<VaultEntry> entry = findEntry(entryId)) {
        _deleteEntry(*entry);
    }
}

void VaultWorkspace::lockAfterSave() {
    detach(_lockAfterSave());
}

bool VaultWorkspace::compactSpaceSwitch(qreal windowWidth) {
    return windowWidth < spaceSwitchCompactBelow;
}

void VaultWorkspace::rememberScrollPosition(const QString& space, int firstVisibleRow) {
    _scrollPositions.insert(QStringLiteral("vault-messages-") + space, qMax(0, firstVisibleRow));
}

int VaultWorkspace::scrollPosition(const QString& space) const {
    return _scrollPositions.value(QStringLiteral("vault-messages-") + space, 0);
}

QList<VaultEntry> VaultWorkspace::_sortedEntriesMatching(const QString& query) {
    _searchIndex.update(_vault.entries);
    return _searchIndex.matching(_activeSpace, query);
}

QList<qsizetype> VaultWorkspace::_sortedRowsMatching(const QString& query) {
    _searchIndex.update(_vault.entries);
    return _searchIndex.matchingRows(_activeSpace, query);
}

void VaultWorkspace::_addEntry() {
    std::optional<VaultEntry> entry =
        _entryFromMessageText(_composer.text(), _services.now(),
                              MessageTextOptions{.attachments = _attachments.pending(),
                                                 .existing = std::nullopt,
                                                 .space = _activeSpace});
    if (!entry) {
        return;
    }
    _composer.clear();
    _attachments.setPending({});
    _saveEntry(*entry);
}

QCoro::Task<> VaultWorkspace::_editEntry(VaultEntry entry) {
    QPointer<VaultWorkspace> self(this);
    WorkspaceDialogs& dialogs = _services.dialogs;
    std::optional<VaultEntry> edited;
    try {
        QCoro::Task<std::optional<VaultEntry>> ask = dialogs.editEntry(std::move(entry));
        edited = co_await ask;
    } catch (...) {
    }
    if (!self || !edited || _ended) {
        co_return;
    }
    _saveEntry(*edited);
}

void VaultWorkspace::_saveEntry(const VaultEntry& entry) {
    const Timestamp now = _services.now();
    const QList<VaultEntry>& current = _vault.entries;
    const qsizetype position = std::find_if(current.cbegin(), current.cend(),
                                            [&](const VaultEntry& e) { return e.id == entry.id; }) -
                               current.cbegin();
    VaultEntry stamped = entry.copyWith(std::nullopt, now);
    std::optional<VaultEntry> before;
    if (position < current.size()) {
        before = current[position];
    }
    // The list is changed in place: the list model and the index let go of their copies of it
    // first (only a save still running holds another). Told which entry changed, the index and
    // the list then look at that one alone.
    QList<VaultEntry> entries = std::exchange(_vault.entries, {});
    _messages.releaseEntries();
    _searchIndex.changeOne(entries, position, std::move(stamped));
    setVault(_vault.copyWith(now, std::nullopt, std::move(entries)),
             VaultMessageListModel::Change{.position = position, .before = std::move(before)});
    _scheduleLocalSave();
}

void VaultWorkspace::_deleteEntry(const VaultEntry& entry) {
    const Timestamp now = _services.now();
    const QList<VaultEntry>& current = _vault.entries;
    const auto sameId = [&](const VaultEntry& e) { return e.id == entry.id; };
    const auto found = std::find_if(current.cbegin(), current.cend(), sameId);
    if (found == current.cend() || std::any_of(found + 1, current.cend(), sameId)) {
        // Every entry of the id goes (ids may repeat in a vault read from outside).
        QList<VaultEntry> entries = _vault.entries;
        entries.removeIf(sameId);
        setVault(_vault.copyWith(now, std::nullopt, std::move(entries)));
    } else {
        // Removed in place, as an edit is made (see _saveEntry).
        const qsizetype position = found - current.cbegin();
        VaultEntry removed = *found;
        QList<VaultEntry> entries = std::exchange(_vault.entries, {});
        _messages.releaseEntries();
        _searchIndex.removeOne(entries, position);
        setVault(_vault.copyWith(now, std::nullopt, std::move(entries)),
                 VaultMessageListModel::Change{
                     .position = position, .removed = true, .before = std::move(removed)});
    }
    _scheduleLocalSave();
}

void VaultWorkspace::_scheduleLocalSave() {
    if (_ended) {
        return;
    }
    _localSavePending = true;
    // start() restarts a running timer: a burst of changes gives one save after the last.
    _localSaveTimer.start();
}

QCoro::Task<> VaultWorkspace::_flushPendingLocalSave() {
    QPointer<VaultWorkspace> self(this);
    while (self) {
        _localSaveTimer.stop();
        // While saves are held the change stays pending (see _holdLocalSaves).
        if (!_localSavePending || _ended || _localSaveHolds > 0) {
            if (_localSaveInFlight) {
                const QFuture<void> running = *_localSaveInFlight;
                co_await running;
            }
            co_return;
        }
        if (_localSaveInFlight) {
            // The changes made meanwhile are saved next, once this save has ended.
            const QFuture<void> running = *_localSaveInFlight;
            co_await running;
            continue;
        }
        const QFuture<void> started = startLocalSave();
        co_await started;
        co_return;
    }
}

QFuture<void> VaultWorkspace::startLocalSave() {
    _localSavePending = false;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> finished = done->future();
    _localSaveInFlight = finished;
    detach(runLocalSave(_vault, _vaultGeneration, std::move(done)));
    return finished;
}

QCoro::Task<> VaultWorkspace::runLocalSave(Vault snapshot, quint64 generation,
                                           std::shared_ptr<QPromise<void>> done) {
    QPointer<VaultWorkspace> self(this);
    VaultWorkspaceBackend& backend = _services.backend;
    std::optional<Vault> stored;
    try {
        QCoro::Task<Vault> save = backend.saveVault(std::move(snapshot));
        stored = co_await save;
    } catch (...) {
        // Reported below as the save failure; the reason is never shown.
    }
    if (self) {
        _lastLocalSaveFailed = !stored;
        if (stored) {
            // Only a copy of the very vault that was saved may replace the working copy.
            if (generation == _vaultGeneration) {
                setVault(std::move(*stored));
            }
        } else {
            _localSavePending = true;
            _showSnack(QString::fromUtf16(workspacemessages::saveFailed));
        }
        _localSaveInFlight.reset();
        if (_localSavePending && !_ended) {
            // The retry after a failure, or the save of the changes made during this one.
            _localSaveTimer.start();
        }
        Q_EMIT localSaveFinished(stored.has_value());
        if (stored && _lockRequested && !_localSavePending) {
            lockNow();
        }
    }
    done->finish();
}

QCoro::Task<> VaultWorkspace::_lockAfterSave() {
    QPointer<VaultWorkspace> self(this);
    if (_ended) {
        co_return;
    }
    if (!_lockRequested) {
        _lockRequested = true;
        Q_EMIT lockPendingChanged();
    }
    QCoro::Task<> flush = _flushPendingLocalSave();
    co_await flush;
    if (!self) {
        co_return;
    }
    // When the save failed, or a change came in meanwhile, the vault stays open: the save that
    // stores everything locks (runLocalSave).
    if (!_localSavePending && !_localSaveInFlight) {
        lockNow();
    }
}

QCoro::Task<> VaultWorkspace::_confirmLockWithoutSaving() {
    QPointer<VaultWorkspace> self(this);
    if (_ended || !_lockRequested) {
        co_return;
    }
    WorkspaceDialogs& dialogs = _services.dialogs;
    bool confirmed = false;
    try {
        QCoro::Task<bool> ask = dialogs.confirmLockWithoutSaving();
        confirmed = co_await std::move(ask);
    } catch (...) {
    }
    // A retry may have stored everything and locked meanwhile.
    if (!self || !confirmed || _ended) {
        co_return;
    }
    lockNow();
}

void VaultWorkspace::lockNow() {
    if (_ended) {
        return;
    }
    end();
    if (_services.lock) {
        _services.lock();
    }
}

void VaultWorkspace::_copyValue(const QString& text) {
    _services.clipboard.copy(text);
    _showSnack(QString::fromUtf16(workspacemessages::copied));
}

void VaultWorkspace::_showSnack(const QString& text) {
    if (_ended) {
        return;
    }
    snacks()->show(text);
}

void VaultWorkspace::setVault(Vault vault, std::optional<VaultMessageListModel::Change> change) {
    _vault = std::move(vault);
    ++_vaultGeneration;
    refreshList(change);
    Q_EMIT vaultChanged();
}

void VaultWorkspace::refreshList(std::optional<VaultMessageListModel::Change> change) {
    const QList<qsizetype> rows = _sortedRowsMatching(_query);
    if (change) {
        _messages.setRowsAfter(*change, _searchIndex.entries(), rows);
    } else {
        _messages.setRows(_searchIndex.entries(), rows);
    }
    prepareSearchTexts();
}

void VaultWorkspace::prepareSearchTexts() {
    // Below this, lowering on the next search costs less than a trip to another thread.
    constexpr qsizetype kLowerElsewhereFrom = 512;
    if (_lowerSearchTextsRunning || _ended || _searchIndex.pendingTexts() < kLowerElsewhereFrom) {
        return;
    }
    detach(lowerSearchTexts());
}

QCoro::Task<> VaultWorkspace::lowerSearchTexts() {
    const QPointer<VaultWorkspace> self(this);
    _lowerSearchTextsRunning = true;
    const EntrySearchIndex::TextJob job = _searchIndex.takeTextJob();
    QList<QString> texts;
    try {
        auto lowering =
            runOffThread([entries = job.entries] { return EntrySearchIndex::lowerTexts(entries); });
        texts = co_await std::move(lowering);
    } catch (const std::exception&) {
        // Out of memory at worst: the searches lower what they meet themselves.
    }
    if (!self) {
        co_return;
    }
    _lowerSearchTextsRunning = false;
    _searchIndex.adoptTexts(job, texts);
    // A vault that arrived meanwhile has texts of its own to lower.
    prepareSearchTexts();
}

std::optional<VaultEntry> VaultWorkspace::findEntry(const QString& entryId) const {
    for (const VaultEntry& entry : _vault.entries) {
        if (entry.id == entryId) {
            return entry;
        }
    }
    return std::nullopt;
}

std::optional<VaultAttachment> VaultWorkspace::findAttachment(const QString& entryId,
                                                              const QString& attachmentId) const {
    if (std::optional<VaultEntry> entry = findEntry(entryId)) {
        for (const VaultAttachment& attachment : std::as_const(entry->attachments)) {
            if (attachment.id == attachmentId) {
                return attachment;
            }
        }
    }
    return std::nullopt;
}

void VaultWorkspace::_holdLocalSaves() {
    ++_localSaveHolds;
    _localSaveTimer.stop();
}

void VaultWorkspace::_resumeLocalSaves() {
    if (_localSaveHolds == 0) {
        return;
    }
    --_localSaveHolds;
    if (_localSaveHolds == 0 && _localSavePending && !_ended && !_localSaveInFlight) {
        _localSaveTimer.start();
    }
    if (_localSaveHolds == 0) {
        Q_EMIT savingStateChanged();
    }
}

void VaultWorkspace::_adoptStoredVault(Vault stored) {
    if (_ended) {
        return;
    }
    _localSavePending = false;
    setVault(std::move(stored));
}

void VaultWorkspace::_replaceVault(Vault vault) {
    if (_ended) {
        return;
    }
    setVault(std::move(vault));
    _scheduleLocalSave();
}

void VaultWorkspace::_lockWithoutSaving() {
    lockNow();
}

}  // namespace nimbral
