#pragma once

#include "app/attachments/AttachmentsState.h"
#include "app/common/AppDurations.h"
#include "app/common/DetachedTask.h"
#include "app/composer/ComposerState.h"
#include "app/workspace/EntrySearchIndex.h"
#include "app/workspace/SnackQueue.h"
#include "app/workspace/VaultMessageListModel.h"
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

// The open vault's workspace: the working copy of the vault and its only writer, the active
// space, the search, the debounced local save and the lock. The messenger pane's composer and
// its pending files are states of their own that the workspace owns, since a new entry is made
// of what they hold.
//
// Every change replaces the working copy by a new Vault value and restarts the save timer; the
// save runs on the vault worker, at most one at a time, and a failed save is retried on the same
// timer. A stored copy replaces the working copy only when nothing changed while it was saved,
// which the generation counter tells (the vault is a value; comparing it deeply would be slow).
// A lock waits until everything is stored: when the save before a lock fails, the vault stays
// open, the retries go on, and the lock follows the first save that succeeds; meanwhile the top
// bar shows the lock as pending and offers to lock without saving, after a confirmation.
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
    bool lockPending() const { return _lockRequested; }
    int chatThreadCount() const;
    ComposerState* composer() { return &_composer; }
    AttachmentsState* attachments() { return &_attachments; }
    bool localSavePending() const { return _localSavePending; }
    bool localSaveRunning() const { return _localSaveInFlight.has_value(); }
    bool isEnded() const { return _ended; }
    bool localSavesHeld() const { return _localSaveHolds > 0; }
    // The last save that ended failed (its changes are pending again and retried).
    bool lastLocalSaveFailed() const { return _lastLocalSaveFailed; }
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
    void _deleteEntry(const VaultEntry& entry);
    void _scheduleLocalSave();
    // Saves now; completes when that save (or the one running) has finished, whatever its
    // outcome. Never throws.
    QCoro::Task<> _flushPendingLocalSave();
    QCoro::Task<> _lockAfterSave();
    // Only while a lock is pending: the confirmation, then the lock; the changes not yet stored
    // are dropped. Never throws.
    QCoro::Task<> _confirmLockWithoutSaving();
    void _copyValue(const QString& text);
    void _showSnack(const QString& text);

    // Local saves wait while the stored vault is being replaced (an imported backup): a save of
    // this vault submitted after the replacement would overwrite it. Saves submitted before run
    // first, the worker being serial. Changes stay pending; resuming restarts the save timer.
    void _holdLocalSaves();
    void _resumeLocalSaves();
    // The gate's plain lock, without the save before it: the open vault and any changes still
    // waiting to be saved are dropped.
    void _lockWithoutSaving();

    // Counts the replacements of the working copy: a vault derived from it is still current
    // while this is unchanged.
    quint64 vaultGeneration() const { return _vaultGeneration; }
    // Makes a vault that has just been stored (a merge with the cloud's) the working copy; the
    // changes it was made from need no further save.
    void _adoptStoredVault(Vault stored);
    // Replaces the working copy by a vault that still has to be saved.
    void _replaceVault(Vault vault);

Q_SIGNALS:
    void activeSpaceChanged();
    void queryChanged();
    void lockPendingChanged();
    // The working copy was replaced.
    void vaultChanged();
    // A local save ended; after a success the automatic upload is scheduled from here.
    void localSaveFinished(bool succeeded);
    // Local saves were resumed after a hold, or the workspace ended.
    void savingStateChanged();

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
    QFuture<void> startLocalSave();
    QCoro::Task<> runLocalSave(Vault snapshot, quint64 generation,
                               std::shared_ptr<QPromise<void>> done);
    void lockNow();

    VaultWorkspaceServices _services;
    Vault _vault;
    // Counts the replacements of _vault: a save's snapshot is still current while it is equal.
    quint64 _vaultGeneration = 0;
    QString _activeSpace = QString::fromUtf16(mainSpace);
    QString _query;
    bool _lowerSearchTextsRunning = false;
    ComposerState _composer{this};
    AttachmentsState _attachments;

    bool _localSavePending = false;
    // Finishes when the running save has ended.
    std::optional<QFuture<void>> _localSaveInFlight;
    // A child named "localSaveTimer", so that tests can watch it.
    QTimer _localSaveTimer{this};
    bool _lockRequested = false;
    bool _lastLocalSaveFailed = false;
    bool _ended = false;

    EntrySearchIndex _searchIndex;
    VaultMessageListModel _messages;
    SnackQueue _snacks;
    QHash<QString, int> _scrollPositions;
    int _localSaveHolds = 0;
};

}  // namespace nimbral
