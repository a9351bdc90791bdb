// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/common/AppDurations.h"
#include "core/crypto/EncryptedVaultBundle.h"
#include "core/models/Vault.h"

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace nimbral {

class SnackQueue;
class VaultWorkspaceBackend;

// The one writer of the open vault. Every write of the vault file while it is open goes through
// its queue, one at a time and in the order asked: the debounced save of the working copy, the
// merge of a cloud version, the replacement of the stored vault (a cloud vault of another key, an
// imported backup) and the save before a lock. Nothing outside reads or sets its bookkeeping;
// callers ask for an operation and await its result.
//
// The working copy itself is the workspace's: the saver reads it and replaces it by its own
// results (a stored copy, a merge) through the functions it is given. Each change the workspace
// makes is reported with changed(), which counts a generation: a stored copy or a merge replaces
// the working copy only while that generation is the one it was made from, so an edit made
// meanwhile is never dropped.
class VaultSaver : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the workspace")
    Q_PROPERTY(nimbral::VaultSaver::State state READ state NOTIFY stateChanged)

public:
    enum class State {
        // Everything is stored.
        idle,
        // A change waits for the save timer.
        pending,
        // A write runs.
        saving,
        // The last save failed; the change is retried on the save timer.
        failed,
        // Saves wait until a hold is released.
        held,
    };
    Q_ENUM(State)

    // What the saver works on: the workspace's working copy and its page.
    struct WorkingCopy {
        std::function<const Vault&()> vault;
        // Replaces the working copy by the saver's own result; not a change to be saved.
        std::function<void(Vault)> replace;
        // The snack queue that the open vault's messages go to (the window's, which outlives it).
        std::function<SnackQueue*()> snacks;
        // Ends the open vault: the gate drops it and shows the access screen.
        std::function<void()> lock;
    };

    // Saves wait while one is held (a flow that is about to replace the stored vault); the
    // hold goes with this token, so no path can leave saves held.
    class [[nodiscard]] Hold {
    public:
        Hold(Hold&& other) noexcept : _saver(std::exchange(other._saver, nullptr)) {}
        Hold& operator=(Hold&&) = delete;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();

    private:
        friend class VaultSaver;
        explicit Hold(VaultSaver* saver) : _saver(saver) {}
        QPointer<VaultSaver> _saver;
    };

    // What a merge of a cloud version came to.
    struct Applied {
        // The merged vault is stored (else it stays the working copy and its save is retried).
        bool stored = false;
        // The working copy held changes the cloud version lacks (pending when the merge began,
        // or made while it ran): the result is worth uploading.
        bool localChanges = false;
    };

    // What a change of the master password came to.
    enum class PasswordChange {
        changed,
        // The current password typed does not open the stored vault: nothing changed.
        wrongPassword,
        // Not stored (or the vault ended first): the stored vault keeps its password.
        failed,
    };

    using Merge = std::function<Vault(const Vault& local, const Vault& remote)>;
    using Replacement = std::function<QCoro::Task<std::optional<QString>>()>;

    VaultSaver(VaultWorkspaceBackend& backend, WorkingCopy workingCopy, AppDurations durations,
               QObject* parent = nullptr);
    ~VaultSaver() override;

    State state() const;
    // A change is not stored yet (pending, failed, held or being written).
    bool hasUnsavedChanges() const { return _pending || _writing; }
    bool lockPending() const { return _lockRequested; }
    bool isEnded() const { return _ended; }
    // Counts the replacements of the working copy.
    quint64 generation() const { return _generation; }

    // The workspace changed the working copy: it is saved after the debounce time.
    void changed();

    // Saves the changes made so far now, after whatever the queue holds. True when they are
    // stored; false when the save failed (it is retried), saves are held or the vault ended.
    // Never throws.
    QCoro::Task<bool> flush();

    Hold hold();

    // Merges a cloud version into the newest working copy (off the UI thread: `merge` must not
    // touch Qt's GUI objects) and stores the result, in the queue; edits made meanwhile are
    // merged on top, never dropped. Never throws. With the cloud's bundle, the save that stores
    // the merge (or, when it fails, the first later save that works) keeps the cloud's master
    // package when it is a later change (VaultWorkspaceBackend::saveMergedVault).
    QCoro::Task<Applied> applyRemote(
        Vault remote, Merge merge, std::optional<EncryptedVaultBundle> cloudBundle = std::nullopt);

    // Saves the working copy with the master password changed, in the queue: one write, which
    // stores every change made so far under the new password, after which the upload follows as
    // after an edit (saveFinished with edit). Never throws.
    QCoro::Task<PasswordChange> changeMasterPassword(QString currentMasterPassword,
                                                     QString newMasterPassword);

    // Stores every change first, then starts `replacement`, which replaces the stored vault and
    // keeps the replaced file beside it, and in the same step ends the open vault: no edit can be
    // made to a vault that is no longer the stored one, and every edit made before is in the
    // copy kept. `replaced` is shown on the window's snack queue once the replacement succeeded,
    // `failed` when it failed (the vault has ended; the stored vault is the old one). Throws when
    // the changes cannot be stored first (nothing is replaced, the vault stays open), or what the
    // replacement threw.
    QCoro::Task<std::optional<QString>> replaceStored(Replacement replacement, QString replaced,
                                                      QString failed = {});

    // Saves, then locks; when the save fails the lock waits for the first save that succeeds.
    QCoro::Task<> lockAfterSave();
    // Locks now; changes not yet stored are dropped with the open vault.
    void lockWithoutSaving();

    // The end of the open vault: nothing more is saved or locked from here. Writes already
    // running still complete on disk.
    void end();

Q_SIGNALS:
    void stateChanged();
    void lockPendingChanged();
    // A save of the working copy ended. `edit`: it stored changes made in this workspace (not
    // only a cloud version merged in), so the automatic upload follows.
    void saveFinished(bool succeeded, bool edit);

private:
    class Turn;
    // Waits until every operation asked before has ended; the queue is this object's until the
    // turn goes.
    QCoro::Task<std::shared_ptr<Turn>> takeTurn();
    // Inside a turn: saves the working copy when a change is pending.
    QCoro::Task<bool> saveInTurn(bool edit);
    void restartTimerIfPending();
    void lockIfRequestedAndStored();
    void lockNow();
    void release();
    void updateState();

    VaultWorkspaceBackend& _backend;
    WorkingCopy _copy;
    AppDurations _durations;
    // A child named "localSaveTimer", so that tests can watch it.
    QTimer _timer{this};
    quint64 _generation = 0;
    bool _pending = false;
    bool _writing = false;
    bool _lastSaveFailed = false;
    bool _lockRequested = false;
    bool _ended = false;
    int _holds = 0;
    // The key packages of a merged cloud version until a save has stored them (or kept newer
    // ones).
    std::optional<EncryptedVaultBundle> _cloudKeys;
    // Ends when the last operation asked for has ended.
    QFuture<void> _tail;
    State _state = State::idle;
};

}  // namespace nimbral
