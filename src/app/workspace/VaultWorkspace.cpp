// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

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
#include <QSet>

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
      _snacks(_services.durations.snackDuration),
      _saver(_services.backend,
             VaultSaver::WorkingCopy{
                 .vault = [this]() -> const Vault& { return _vault; },
                 .replace = [this](Vault vault) { setVault(std::move(vault)); },
                 .snacks = [this] { return snacks(); },
                 .lock = [this] { lockNow(); },
             },
             _services.durations, this) {
    connect(&_saver, &VaultSaver::lockPendingChanged, this, &VaultWorkspace::lockPendingChanged);
    connect(&_composer, &ComposerState::sendRequested, this, &VaultWorkspace::_addEntry);
    _messages.setRevealDuration(_services.durations.secretReveal);
    _messages.codeClock()->setClock(_services.now, _services.durations.oneTimeCodeTick);
    _composer.passwordGenerator()->setFilePlatform(&_services.files);
    refreshList();
}

VaultWorkspace::~VaultWorkspace() {
    end();
}

void VaultWorkspace::end() {
    _ended = true;
    _saver.end();
    _attachments.end();
    // A locked vault shows no secret, also while its page is still up.
    _messages.hideSecrets();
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
    if (found != current.cend() && !_ended) {
        offerUndo(*found, found - current.cbegin());
    }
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

void VaultWorkspace::offerUndo(const VaultEntry& deleted, qsizetype position) {
    const QPointer<VaultWorkspace> self(this);
    snacks()->show(
        QString::fromUtf16(workspacemessages::entryDeleted),
        QString::fromUtf16(workspacemessages::undoDeletion),
        [self, deleted, position] {
            // The window's queue outlives the open vault: after a lock there is nothing to undo.
            if (self && !self->_ended) {
                self->_restoreEntry(deleted, position);
            }
        },
        _services.durations.undoDeletion);
}

void VaultWorkspace::_restoreEntry(const VaultEntry& entry, qsizetype position) {
    if (_ended || findEntry(entry.id)) {
        return;
    }
    QList<VaultEntry> entries = _vault.entries;
    entries.insert(std::clamp<qsizetype>(position, 0, entries.size()), entry);
    setVault(_vault.copyWith(_services.now(), std::nullopt, std::move(entries)));
    _scheduleLocalSave();
}

QCoro::Task<bool> VaultWorkspace::_importEntries(QList<VaultEntry> entries) {
    if (_ended || entries.isEmpty()) {
        co_return false;
    }
    QSet<QString> ids;
    for (const VaultEntry& entry : std::as_const(entries)) {
        ids.insert(entry.id);
    }
    const qsizetype count = entries.size();
    QList<VaultEntry> all = _vault.entries;
    all.append(std::move(entries));
    setVault(_vault.copyWith(_services.now(), std::nullopt, std::move(all)));
    _scheduleLocalSave();
    const QPointer<VaultWorkspace> self(this);
    snacks()->show(
        QString::fromUtf16(workspacemessages::entriesImported).arg(count),
        QString::fromUtf16(workspacemessages::undoDeletion),
        [self, ids] {
            // The window's queue outlives the open vault: after a lock there is nothing to undo.
            if (!self || self->_ended) {
                return;
            }
            QList<VaultEntry> kept = self->_vault.entries;
            const qsizetype before = kept.size();
            kept.removeIf([&](const VaultEntry& entry) { return ids.contains(entry.id); });
            if (kept.size() != before) {
                self->setVault(
                    self->_vault.copyWith(self->_services.now(), std::nullopt, std::move(kept)));
                self->_scheduleLocalSave();
            }
        },
        _services.durations.undoDeletion);
    QCoro::Task<bool> flush = _saver.flush();
    co_return co_await std::move(flush);
}

QCoro::Task<> VaultWorkspace::_flushPendingLocalSave() {
    QCoro::Task<bool> flush = _saver.flush();
    co_await std::move(flush);
}

QCoro::Task<> VaultWorkspace::_lockAfterSave() {
    return _saver.lockAfterSave();
}

QCoro::Task<> VaultWorkspace::_confirmLockWithoutSaving() {
    QPointer<VaultWorkspace> self(this);
    if (_ended || !_saver.lockPending()) {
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
    _saver.lockWithoutSaving();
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

}  // namespace nimbral
