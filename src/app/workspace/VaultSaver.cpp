// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/workspace/VaultSaver.h"

#include "app/common/DetachedTask.h"
#include "app/workspace/SnackQueue.h"
#include "app/workspace/VaultWorkspaceBackend.h"
#include "app/workspace/WorkspaceMessages.h"
#include "core/crypto/VaultCryptoExceptions.h"
#include "core/worker/OffThread.h"

#include <QCoro/QCoroFuture>
#include <QPromise>

#include <stdexcept>
#include <utility>

namespace nimbral {

// The queue's place of one operation: the next one starts when this goes.
class VaultSaver::Turn {
public:
    explicit Turn(std::shared_ptr<QPromise<void>> done) : _done(std::move(done)) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() { _done->finish(); }

private:
    std::shared_ptr<QPromise<void>> _done;
};

VaultSaver::Hold::~Hold() {
    if (_saver) {
        _saver->release();
    }
}

VaultSaver::VaultSaver(VaultWorkspaceBackend& backend, WorkingCopy workingCopy,
                       AppDurations durations, QObject* parent)
    : QObject(parent), _backend(backend), _copy(std::move(workingCopy)), _durations(durations) {
    QPromise<void> ready;
    ready.start();
    ready.finish();
    _tail = ready.future();
    _timer.setSingleShot(true);
    _timer.setObjectName(QStringLiteral("localSaveTimer"));
    _timer.setTimerType(Qt::PreciseTimer);
    _timer.setInterval(_durations.localSaveDebounce);
    connect(&_timer, &QTimer::timeout, this, [this] { detach(flush()); });
}

VaultSaver::~VaultSaver() {
    end();
}

VaultSaver::State VaultSaver::state() const {
    return _state;
}

void VaultSaver::updateState() {
    State next = State::idle;
    if (_writing) {
        next = State::saving;
    } else if (_holds > 0) {
        next = State::held;
    } else if (_pending && _lastSaveFailed) {
        next = State::failed;
    } else if (_pending) {
        next = State::pending;
    }
    if (next != _state) {
        _state = next;
        Q_EMIT stateChanged();
    }
}

void VaultSaver::changed() {
    if (_ended) {
        return;
    }
    ++_generation;
    _pending = true;
    // start() restarts a running timer: a burst of changes gives one save after the last.
    if (_holds == 0) {
        _timer.start();
    }
    updateState();
}

VaultSaver::Hold VaultSaver::hold() {
    ++_holds;
    _timer.stop();
    updateState();
    return Hold(this);
}

void VaultSaver::release() {
    if (_holds == 0) {
        return;
    }
    --_holds;
    restartTimerIfPending();
    updateState();
    lockIfRequestedAndStored();
}

void VaultSaver::restartTimerIfPending() {
    if (_pending && !_ended && _holds == 0 && !_timer.isActive()) {
        _timer.start();
    }
}

QCoro::Task<std::shared_ptr<VaultSaver::Turn>> VaultSaver::takeTurn() {
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const QFuture<void> previous = std::exchange(_tail, done->future());
    // Made before the wait: should this wait never end well, the turn still passes on.
    auto turn = std::make_shared<Turn>(std::move(done));
    co_await previous;
    co_return turn;
}

QCoro::Task<bool> VaultSaver::saveInTurn(bool edit) {
    QPointer<VaultSaver> self(this);
    if (!_pending) {
        co_return true;
    }
    if (_ended) {
        co_return false;
    }
    _timer.stop();
    _pending = false;
    _writing = true;
    updateState();
    const quint64 generation = _generation;
    VaultWorkspaceBackend& backend = _backend;
    std::optional<Vault> stored;
    const bool withCloudKeys = _cloudKeys.has_value();
    try {
        QCoro::Task<Vault> save = withCloudKeys
                                      ? backend.saveMergedVault(_copy.vault(), *_cloudKeys)
                                      : backend.saveVault(_copy.vault());
        stored = co_await std::move(save);
    } catch (...) {
        // Reported below as the save failure; the reason is never shown.
    }
    const bool succeeded = stored.has_value();
    if (!self) {
        co_return succeeded;
    }
    _writing = false;
    _lastSaveFailed = !succeeded;
    if (succeeded && withCloudKeys) {
        // Every save runs in a turn of its own, so nothing replaced them meanwhile.
        _cloudKeys.reset();
    }
    if (succeeded) {
        // Only a copy of the very vault that was saved may replace the working copy.
        if (generation == _generation && !_ended) {
            ++_generation;
            _copy.replace(std::move(*stored));
        }
    } else {
        _pending = true;
        if (!_ended) {
            _copy.snacks()->show(QString::fromUtf16(workspacemessages::saveFailed));
        }
    }
    // The retry after a failure, or the save of the changes made during this one.
    restartTimerIfPending();
    updateState();
    Q_EMIT saveFinished(succeeded, edit);
    co_return succeeded;
}

QCoro::Task<bool> VaultSaver::flush() {
    QPointer<VaultSaver> self(this);
    _timer.stop();
    if (!_pending && !_writing) {
        co_return true;
    }
    if (_ended || _holds > 0) {
        // While saves are held the change stays pending; releasing the hold restarts the timer.
        co_return !_pending;
    }
    QCoro::Task<std::shared_ptr<Turn>> taking = takeTurn();
    std::shared_ptr<Turn> turn = co_await std::move(taking);
    if (!self) {
        co_return false;
    }
    if (_ended || _holds > 0) {
        co_return !_pending;
    }
    QCoro::Task<bool> saving = saveInTurn(true);
    const bool stored = co_await std::move(saving);
    if (!self) {
        co_return stored;
    }
    turn.reset();
    lockIfRequestedAndStored();
    co_return stored;
}

QCoro::Task<VaultSaver::Applied> VaultSaver::applyRemote(
    Vault remote, Merge merge, std::optional<EncryptedVaultBundle> cloudBundle) {
    QPointer<VaultSaver> self(this);
    Applied applied;
    QCoro::Task<std::shared_ptr<Turn>> taking = takeTurn();
    std::shared_ptr<Turn> turn = co_await std::move(taking);
    if (!self || _ended) {
        co_return applied;
    }
    _timer.stop();
    applied.localChanges = _pending;
    _writing = true;
    updateState();
    // Every pass merges the cloud version itself: a first result still holds what the user
    // deleted meanwhile, and merged as the cloud side it would bring it back.
    const Vault cloud = std::move(remote);
    Vault merged;
    bool mergedWell = true;
    for (;;) {
        const quint64 generation = _generation;
        try {
            QCoro::Task<Vault> merging =
                runOffThread([merge, local = _copy.vault(), cloud] { return merge(local, cloud); });
            merged = co_await std::move(merging);
        } catch (...) {
            // Out of memory at worst: the working copy stays as it is.
            mergedWell = false;
        }
        if (!self) {
            co_return applied;
        }
        if (!mergedWell || _ended || generation == _generation) {
            break;
        }
        // Edits came in while it ran: merged again on top of the newest working copy.
        applied.localChanges = true;
    }
    if (!mergedWell || _ended) {
        _writing = false;
        restartTimerIfPending();
        updateState();
        co_return applied;
    }
    ++_generation;
    _copy.replace(std::move(merged));
    _pending = true;
    if (cloudBundle) {
        // Only its key packages: the vault package, as large as the vault, is let go.
        cloudBundle->vault.reset();
        _cloudKeys = std::move(cloudBundle);
    }
    QCoro::Task<bool> saving = saveInTurn(false);
    applied.stored = co_await std::move(saving);
    if (!self) {
        co_return applied;
    }
    turn.reset();
    lockIfRequestedAndStored();
    co_return applied;
}

QCoro::Task<VaultSaver::PasswordChange> VaultSaver::changeMasterPassword(
    QString currentMasterPassword, QString newMasterPassword) {
    QPointer<VaultSaver> self(this);
    QCoro::Task<std::shared_ptr<Turn>> taking = takeTurn();
    std::shared_ptr<Turn> turn = co_await std::move(taking);
    if (!self || _ended) {
        co_return PasswordChange::failed;
    }
    _timer.stop();
    const bool wasPending = _pending;
    _pending = false;
    _writing = true;
    updateState();
    const quint64 generation = _generation;
    VaultWorkspaceBackend& backend = _backend;
    std::optional<Vault> stored;
    PasswordChange outcome = PasswordChange::failed;
    try {
        QCoro::Task<Vault> change = backend.changeMasterPassword(
            _copy.vault(), std::move(currentMasterPassword), std::move(newMasterPassword));
        stored = co_await std::move(change);
        outcome = PasswordChange::changed;
    } catch (const SodiumDecryptionException&) {
        outcome = PasswordChange::wrongPassword;
    } catch (...) {
        // The stored vault is as it was; the pane says so.
    }
    if (!self) {
        co_return outcome;
    }
    _writing = false;
    if (stored) {
        _lastSaveFailed = false;
        if (generation == _generation && !_ended) {
            ++_generation;
            _copy.replace(std::move(*stored));
        }
    } else if (wasPending) {
        // Nothing was written: the edits still wait for their own save.
        _pending = true;
    }
    restartTimerIfPending();
    updateState();
    if (stored) {
        // The new master package goes to the cloud as an edit does.
        Q_EMIT saveFinished(true, true);
    }
    turn.reset();
    lockIfRequestedAndStored();
    co_return outcome;
}

QCoro::Task<std::optional<QString>> VaultSaver::replaceStored(Replacement replacement,
                                                              QString replaced, QString failed) {
    QPointer<VaultSaver> self(this);
    const Hold held = hold();
    QCoro::Task<std::shared_ptr<Turn>> taking = takeTurn();
    const std::shared_ptr<Turn> turn = co_await std::move(taking);
    if (!self || _ended) {
        throw std::runtime_error("the open vault has ended");
    }
    while (_pending) {
        QCoro::Task<bool> saving = saveInTurn(true);
        const bool stored = co_await std::move(saving);
        if (!self || _ended || !stored) {
            throw std::runtime_error("the open vault's changes could not be stored");
        }
    }
    // From the start of the replacement to the end of the open vault nothing waits, so no edit
    // can come in between.
    QCoro::Task<std::optional<QString>> replacing = replacement();
    const QPointer<SnackQueue> snacks = _copy.snacks();
    lockNow();
    std::optional<QString> kept;
    try {
        kept = co_await std::move(replacing);
    } catch (...) {
        if (snacks && !failed.isEmpty()) {
            snacks->show(failed);
        }
        throw;
    }
    if (snacks && !replaced.isEmpty()) {
        snacks->show(replaced);
    }
    co_return kept;
}

QCoro::Task<> VaultSaver::lockAfterSave() {
    QPointer<VaultSaver> self(this);
    if (_ended) {
        co_return;
    }
    if (!_lockRequested) {
        _lockRequested = true;
        Q_EMIT lockPendingChanged();
    }
    QCoro::Task<bool> flushing = flush();
    co_await std::move(flushing);
    if (self) {
        // When the save failed, or a change came in meanwhile, the vault stays open: the save
        // that stores everything locks.
        lockIfRequestedAndStored();
    }
}

void VaultSaver::lockIfRequestedAndStored() {
    if (_lockRequested && !_ended && !_pending && !_writing && _holds == 0) {
        lockNow();
    }
}

void VaultSaver::lockWithoutSaving() {
    lockNow();
}

void VaultSaver::lockNow() {
    if (_ended) {
        return;
    }
    end();
    if (_copy.lock) {
        _copy.lock();
    }
}

void VaultSaver::end() {
    if (std::exchange(_ended, true)) {
        return;
    }
    _timer.stop();
    updateState();
    Q_EMIT stateChanged();
}

}  // namespace nimbral
