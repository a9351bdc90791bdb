#pragma once

#include "app/common/AppDurations.h"
#include "app/settings/SettingsDialogState.h"
#include "app/workspace/EntrySearchIndex.h"
#include "app/workspace/PendingAttachmentListModel.h"
#include "app/workspace/SnackQueue.h"
#include "app/workspace/VaultMessageListModel.h"
#include "core/models/Timestamp.h"
#include "core/models/Vault.h"
#include "features/files/FilePlatform.h"

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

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
    AppDurations durations;
    std::function<Timestamp()> now = &Timestamp::nowLocal;
    // The settings dialog's services; without them the settings button opens nothing.
    const SettingsServices* settings = nullptr;
};

// The open vault's workspace (VaultHomePage's state): the working copy of the vault and its only
// writer, the active space, the search, the composer, the debounced local save and the lock.
//
// Every change replaces the working copy by a new Vault value and restarts the save timer; the
// save runs on the vault worker, at most one at a time, and a failed save is retried on the same
// timer. A stored copy replaces the working copy only when nothing changed while it was saved,
// which the generation counter tells (the vault is a value; comparing it deeply would be slow).
// A lock waits until everything is stored: when the save before a lock fails, the vault stays
// open, the retries go on, and the lock follows the first save that succeeds.
class VaultWorkspace : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the workspace host")
    Q_PROPERTY(QString activeSpace READ activeSpace WRITE setActiveSpace NOTIFY activeSpaceChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(
        QString composerText READ composerText WRITE setComposerText NOTIFY composerTextChanged)
    Q_PROPERTY(nimbral::VaultMessageListModel* messages READ messages CONSTANT)
    Q_PROPERTY(QString emptyStateText READ emptyStateText NOTIFY activeSpaceChanged)
    Q_PROPERTY(nimbral::SnackQueue* snacks READ snacks CONSTANT)
    Q_PROPERTY(bool lockPending READ lockPending NOTIFY lockPendingChanged)
    Q_PROPERTY(int chatThreadCount READ chatThreadCount NOTIFY vaultChanged)
    Q_PROPERTY(QStringList emojiSet READ emojiSet CONSTANT)
    Q_PROPERTY(nimbral::PendingAttachmentListModel* pendingAttachmentModel READ
                   pendingAttachmentModel CONSTANT)
    Q_PROPERTY(bool fileProgressVisible READ fileProgressVisible NOTIFY fileProgressVisibleChanged)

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
    QString composerText() const { return _composerController; }
    VaultMessageListModel* messages() { return &_messages; }
    QString emptyStateText() const;
    SnackQueue* snacks() { return &_snacks; }
    bool lockPending() const { return _lockRequested; }
    int chatThreadCount() const;
    QStringList emojiSet() const;
    const QList<VaultAttachment>& pendingAttachments() const { return _pendingAttachments; }
    bool localSavePending() const { return _localSavePending; }
    bool localSaveRunning() const { return _localSaveInFlight.has_value(); }

    void setComposerText(const QString& text);
    // The pending files of the next message (filled by the attachment actions).
    void setPendingAttachments(const QList<VaultAttachment>& attachments);

    // --- Operations of the panes ---------------------------------------------------------------
    Q_INVOKABLE void setActiveSpace(const QString& space);
    Q_INVOKABLE void setQuery(const QString& text);
    Q_INVOKABLE void addEntry() { _addEntry(); }
    Q_INVOKABLE void editEntry(const QString& entryId);
    Q_INVOKABLE void deleteEntry(const QString& entryId);
    Q_INVOKABLE void copyValue(const QString& text) { _copyValue(text); }
    Q_INVOKABLE void lockAfterSave();
    // The top bar's settings button; the settings dialog answers settingsDialogRequested.
    Q_INVOKABLE void openSettingsDialog() { _openSettingsDialog(); }

    // The composer: inserts at the selection (or appends when start or end is negative) and gives
    // the caret position after the inserted text.
    Q_INVOKABLE int insertIntoComposer(const QString& text, int selectionStart, int selectionEnd);
    Q_INVOKABLE static bool isSendShortcut(int key, int modifiers);
    Q_INVOKABLE static bool showsEmoji(qreal composerWidth);
    Q_INVOKABLE static bool compactSpaceSwitch(qreal windowWidth);

    // The list's place per space, kept while the workspace lives: the index of the first row
    // shown (0 when none was kept).
    Q_INVOKABLE void rememberScrollPosition(const QString& space, int firstVisibleRow);
    Q_INVOKABLE int scrollPosition(const QString& space) const;

    // --- The workspace's operations by their own names -----------------------------------------
    QList<VaultEntry> _entries() const { return _vault.entries; }
    QList<VaultEntry> _filteredEntries() { return _sortedEntriesMatching(_query); }
    QList<VaultEntry> _sortedEntriesMatching(const QString& query);
    void _addEntry();
    QCoro::Task<> _editEntry(VaultEntry entry);
    void _saveEntry(const VaultEntry& entry);
    void _deleteEntry(const VaultEntry& entry);
    void _scheduleLocalSave();
    // Saves now; completes when that save (or the one running) has finished, whatever its
    // outcome. Never throws.
    QCoro::Task<> _flushPendingLocalSave();
    QCoro::Task<> _lockAfterSave();
    void _copyValue(const QString& text);
    void _showSnack(const QString& text);

    // --- Attachments (pending files of the next message, tiles' downloads) ---------------------
    // The largest file taken into the vault, in bytes (100 MiB).
    static constexpr qint64 maxAttachmentBytes = 104'857'600;

    PendingAttachmentListModel* pendingAttachmentModel() { return &_pendingAttachmentModel; }
    // True while a file has been read, encoded, decoded or written for longer than a moment.
    bool fileProgressVisible() const { return _fileProgressVisible; }

    Q_INVOKABLE void attachFile();
    // The drop target's items: file URLs in drop order.
    Q_INVOKABLE void attachDroppedFiles(const QList<QUrl>& urls);
    Q_INVOKABLE void removePendingAttachment(const QString& attachmentId);
    Q_INVOKABLE void saveAttachment(const QString& entryId, const QString& attachmentId);

    // Appends the file as a pending attachment, unless it is over the limit (which shows its
    // message and gives false). Throws when its bytes cannot be encoded.
    QCoro::Task<bool> _addPendingAttachment(QString name, FileContent content);
    void _removePendingAttachment(const VaultAttachment& attachment);
    // The attach button's flow; shows its own failures.
    QCoro::Task<> _attachFile();
    QCoro::Task<> _addAttachmentFromPlatformFile(PickedFile file);
    // Every path in order, each one after the other; shows its own failures and the summary.
    QCoro::Task<> _attachDroppedFiles(QStringList paths);
    // Gives whether the file was appended; throws when it cannot be read or encoded.
    QCoro::Task<bool> _addAttachmentFromDropItem(QString path);
    // The tile's download; shows its own failures.
    QCoro::Task<> _saveAttachment(VaultAttachment attachment);

    // --- Devices and the settings dialog --------------------------------------------------------
    Q_PROPERTY(nimbral::SettingsDialogState* settingsDialog READ settingsDialog NOTIFY
                   settingsDialogChanged)

    // The devices the settings dialog shows: the open vault's own until sync replaces them.
    const QList<TrustedDevice>& trustedDevices() const { return _trustedDevices; }
    // The open settings dialog's state, or nullptr while none is open.
    SettingsDialogState* settingsDialog() const { return _settingsDialog.data(); }
    bool isEnded() const { return _ended; }
    bool localSavesHeld() const { return _localSaveHolds > 0; }

    // The dialog closed: its state goes (later in this turn of the event loop, after the view).
    Q_INVOKABLE void closeSettingsDialog();
    Q_INVOKABLE void revokeOtherDevices();

    // Builds a new settings dialog state and asks the view to show it (settingsDialogRequested).
    void _openSettingsDialog();
    // Reads the stored sync account on the vault worker; without one the message asks to sign in
    // to sync first. Never throws.
    QCoro::Task<> _revokeOtherDevices();
    // Local saves wait while the stored vault is being replaced (an imported backup): a save of
    // this vault submitted after the replacement would overwrite it. Saves submitted before run
    // first, the worker being serial. Changes stay pending; resuming restarts the save timer.
    void _holdLocalSaves();
    void _resumeLocalSaves();
    // The gate's plain lock, without the save before it: the open vault and any changes still
    // waiting to be saved are dropped.
    void _lockWithoutSaving();

Q_SIGNALS:
    void settingsDialogChanged();

Q_SIGNALS:
    void activeSpaceChanged();
    void queryChanged();
    void composerTextChanged();
    void pendingAttachmentsChanged();
    void lockPendingChanged();
    // The working copy was replaced.
    void vaultChanged();
    // A local save ended; after a success the automatic upload is scheduled from here.
    void localSaveFinished(bool succeeded);
    void settingsDialogRequested();
    void fileProgressVisibleChanged();

private:
    void setVault(Vault vault);
    void refreshList();
    std::optional<VaultEntry> findEntry(const QString& entryId) const;
    QFuture<void> startLocalSave();
    QCoro::Task<> runLocalSave(Vault snapshot, quint64 generation,
                               std::shared_ptr<QPromise<void>> done);
    void lockNow();
    // Counts a running file job for the progress bar while it lives.
    class FileWork;
    void setFileProgressVisible(bool visible);

    VaultWorkspaceServices _services;
    Vault _vault;
    // Counts the replacements of _vault: a save's snapshot is still current while it is equal.
    quint64 _vaultGeneration = 0;
    QString _activeSpace = QString::fromUtf16(mainSpace);
    QString _query;
    QString _composerController;
    QList<VaultAttachment> _pendingAttachments;
    PendingAttachmentListModel _pendingAttachmentModel;
    int _fileJobs = 0;
    bool _fileProgressVisible = false;
    // Shows the progress once a file job has run this long; a child named "fileProgressTimer".
    QTimer _fileProgressTimer{this};

    bool _localSavePending = false;
    // Finishes when the running save has ended.
    std::optional<QFuture<void>> _localSaveInFlight;
    // A child named "localSaveTimer", so that tests can watch it.
    QTimer _localSaveTimer{this};
    bool _lockRequested = false;
    bool _ended = false;

    EntrySearchIndex _searchIndex;
    VaultMessageListModel _messages;
    SnackQueue _snacks;
    QHash<QString, int> _scrollPositions;

    // Devices and the settings dialog. _trustedDevices starts as the open vault's devices, so it
    // is declared after _vault.
    QList<TrustedDevice> _trustedDevices = _vault.devices;
    QPointer<SettingsDialogState> _settingsDialog;
    int _localSaveHolds = 0;
};

}  // namespace nimbral
