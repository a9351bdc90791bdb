// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/attachments/AttachmentsState.h"
#include "app/common/AppDurations.h"
#include "app/common/DetachedTask.h"
#include "app/composer/ComposerState.h"
#include "app/workspace/EntrySearchIndex.h"
#include "app/workspace/SnackQueue.h"
#include "app/workspace/VaultMessageListModel.h"
#include "app/workspace/VaultSaver.h"
#include "core/models/Clock.h"
#include "core/models/Vault.h"

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace nimbral {

class CopiedValueGuard;
class VaultWorkspaceBackend;
class WorkspaceDialogs;

// What a workspace is given when the gate shows it. Everything but the vault outlives it.
struct VaultWorkspaceServices {
    VaultWorkspaceBackend& backend;
    WorkspaceDialogs& dialogs;
    CopiedValueGuard& clipboard;
    FilePlatform& files = unavailableFilePlatform();
    // The gate's lock: drops the open vault and shows the access screen.
    std::function<void()> lock;
    // The window's snack messages, which outlive the workspace (a message shown just before a
    // lock is still seen on the access screen); without it the workspace keeps its own.
    SnackQueue* snacks = nullptr;
    AppDurations durations;
    Clock now = localClock();
};

// The open vault's workspace: the working copy of the vault, the active space, the search, and
// the open vault's one writer (VaultSaver), which every save, merge, replacement and lock goes
// through. The messenger pane's composer and its pending files are states of their own that the
// workspace owns, since a new entry is made of what they hold.
//
// Every change replaces the working copy by a new Vault value and tells the saver, which saves
// it after the debounce time, at most one write at a time, and retries a failed save. A lock
// waits until everything is stored: when the save before a lock fails, the vault stays open, the
// retries go on, and the lock follows the first save that succeeds; meanwhile the top bar shows
// the lock as pending and offers to lock without saving, after a confirmation.
class VaultWorkspace : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the workspace host")
    Q_PROPERTY(QString activeSpace READ activeSpace WRITE setActiveSpace NOTIFY activeSpaceChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(nimbral::VaultMessageListModel* messages READ messages CONSTANT)
    Q_PROPERTY(QString emptyStateText READ emptyStateText NOTIFY activeSpaceChanged)
    Q_PROPERTY(nimbral::SnackQueue* snacks READ snacks CONSTANT)
    Q_PROPERTY(bool lockPending READ lockPending NOTIFY lockPendingChanged)
    Q_PROPERTY(int chatThreadCount READ chatThreadCount NOTIFY vaultChanged)
    Q_PROPERTY(nimbral::ComposerState* composer READ composer CONSTANT)
    Q_PROPERTY(nimbral::AttachmentsState* attachments READ attachments CONSTANT)
    Q_PROPERTY(nimbral::VaultSaver* saver READ saver CONSTANT)

public:
    static constexpr const char16_t* mainSpace = u"main";
    static constexpr const char16_t* notesSpace = u"notes";
    static constexpr const char16_t* chatsSpace = u"chats";
    static constexpr const char16_t* chatIdentityEntryId = u"system-chat-identity";

    VaultWorkspace(Vault vault, VaultWorkspaceServices services, QObject* parent = nullptr);
    ~VaultWorkspace() override;

    // The end of the workspace: its timers stop and nothing more is saved or locked from here.
    // Saves already running still complete on disk.
    void end();

    const Vault& vault() const { return _vault; }
    QString activeSpace() const { return _activeSpace; }
    QString query() const { return _query; }
    VaultMessageListModel* messages() { return &_messages; }
    QString emptyStateText() const;
    SnackQueue* snacks() { return _services.snacks != nullptr ? _services.snacks : &_snacks; }
    bool lockPending() const { return _saver.lockPending(); }
    int chatThreadCount() const;
    ComposerState* composer() { return &_composer; }
    AttachmentsState* attachments() { return &_attachments; }
    bool isEnded() const { return _ended; }
    // The open vault's one writer; other features reach it through narrow ports of their own.
    VaultSaver* saver() { return &_saver; }
    const VaultSaver* saver() const { return &_saver; }
    std::optional<VaultEntry> findEntry(const QString& entryId) const;

    // --- Operations of the panes ---------------------------------------------------------------
    Q_INVOKABLE void setActiveSpace(const QString& space);
    Q_INVOKABLE void setQuery(const QString& text);
    Q_INVOKABLE void addEntry() { _addEntry(); }
    Q_INVOKABLE void editEntry(const QString& entryId);
    Q_INVOKABLE void deleteEntry(const QString& entryId);
    Q_INVOKABLE void copyValue(const QString& text) { _copyValue(text); }
    Q_INVOKABLE void lockAfterSave();
    // While a lock waits for a save that fails: asks, then locks without saving.
    Q_INVOKABLE void lockWithoutSaving() { detach(_confirmLockWithoutSaving()); }

    // Below this window width the space switch is compact: smaller text and an icon per segment.
    static constexpr qreal spaceSwitchCompactBelow = 520;
    Q_INVOKABLE static bool compactSpaceSwitch(qreal windowWidth);

    // The list's place per space, kept while the workspace lives: the index of the first row
    // shown (0 when none was kept).
    Q_INVOKABLE void rememberScrollPosition(const QString& space, int firstVisibleRow);
    Q_INVOKABLE int scrollPosition(const QString& space) const;

    // --- The workspace's operations by their own names -----------------------------------------
    QList<VaultEntry> _entries() const { return _vault.entries; }
    QList<VaultEntry> _filteredEntries() { return _sortedEntriesMatching(_query); }
    QList<VaultEntry> _sortedEntriesMatching(const QString& query);
    // The same as positions in the vault's entries, as the list takes them.
    QList<qsizetype> _sortedRowsMatching(const QString& query);
    void _addEntry();
    QCoro::Task<> _editEntry(VaultEntry entry);
    void _saveEntry(const VaultEntry& entry);
    // Removes the entry and offers "Отменить" for a while, which puts it back as it was.
    void _deleteEntry(const VaultEntry& entry);
    // Puts a deleted entry back as it was, at its place among the entries; nothing when an entry
    // of its id is there again.
    void _restoreEntry(const VaultEntry& entry, qsizetype position);
    // Adds the entries after the others as one change and stores it at once (one save); the
    // snack offers "Отменить" for a while, which takes them all out again in one change. True
    // when the save stored them. Never throws.
    QCoro::Task<bool> _importEntries(QList<VaultEntry> entries);
    void _scheduleLocalSave() { _saver.changed(); }
    // Saves now; completes when that save (or the one running) has finished, whatever its
    // outcome. Never throws.
    QCoro::Task<> _flushPendingLocalSave();
    QCoro::Task<> _lockAfterSave();
    // Only while a lock is pending: the confirmation, then the lock; the changes not yet stored
    // are dropped. Never throws.
    QCoro::Task<> _confirmLockWithoutSaving();
    void _copyValue(const QString& text);
    void _showSnack(const QString& text);

Q_SIGNALS:
    void activeSpaceChanged();
    void queryChanged();
    void lockPendingChanged();
    // The working copy was replaced.
    void vaultChanged();

private:
    // change: the vault's entries are the working copy's with only that change made, in place.
    void setVault(Vault vault, std::optional<VaultMessageListModel::Change> change = std::nullopt);
    void refreshList(std::optional<VaultMessageListModel::Change> change = std::nullopt);
    // Lowers the search texts of a new or much changed vault on Qt's thread pool, so that the
    // first keystroke does not have to; a few changed entries are lowered by the next search.
    void prepareSearchTexts();
    QCoro::Task<> lowerSearchTexts();
    std::optional<VaultAttachment> findAttachment(const QString& entryId,
                                                  const QString& attachmentId) const;
    // Ends the workspace and has the gate drop the open vault.
    void lockNow();
    // Shows "Запись удалена." with "Отменить", which puts the entry back where it was.
    void offerUndo(const VaultEntry& deleted, qsizetype position);

    VaultWorkspaceServices _services;
    Vault _vault;
    QString _activeSpace = QString::fromUtf16(mainSpace);
    QString _query;
    bool _lowerSearchTextsRunning = false;
    ComposerState _composer{this};
    AttachmentsState _attachments;

    bool _ended = false;

    EntrySearchIndex _searchIndex;
    VaultMessageListModel _messages;
    SnackQueue _snacks;
    QHash<QString, int> _scrollPositions;
    // Last, so that it goes first: its end may still read the working copy.
    VaultSaver _saver;
};

}  // namespace nimbral
