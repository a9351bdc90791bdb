// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/access/VaultSessionGate.h"

#include "app/access/AccessMessages.h"
#include "app/common/DetachedTask.h"
#include "app/sync/SyncBackend.h"
#include "app/sync/SyncDialogs.h"
#include "app/sync/SyncMessages.h"
#include "core/crypto/RecoveryKeyGenerator.h"
#include "core/crypto/VaultCryptoExceptions.h"
#include "core/sync/SyncApi.h"
#include "core/sync/SyncApiException.h"
#include "core/sync/SyncEndpoint.h"
#include "core/vault/VaultRepositoryException.h"

#include <QPointer>
#include <QProcessEnvironment>

#include <memory>

namespace nimbral {

VaultSessionGate::VaultSessionGate(VaultAccessBackend& backend, AccessDialogs& dialogs,
                                   QObject* parent)
    : QObject(parent),
      _backend(backend),
      _dialogs(dialogs),
      _weakPasswordPrompt(QString::fromUtf16(accessmessages::weakMasterPasswordQuestion),
                          QString::fromUtf16(accessmessages::weakMasterPasswordConfirm)) {
    _noticeTimer.setSingleShot(true);
    connect(&_noticeTimer, &QTimer::timeout, this, [this] { showNotice(QString()); });
}

void VaultSessionGate::start() {
    detach(_loadState());
}

void VaultSessionGate::setMasterPassword(const QString& text) {
    if (text == _masterPassword) {
        return;
    }
    _masterPassword = text;
    // Capped and fast enough to follow every key press on the UI thread.
    _masterPasswordStrength = PasswordStrength::estimate(text);
    _weakPasswordAccepted = false;
    Q_EMIT masterPasswordChanged();
}

QString VaultSessionGate::masterPasswordVerdict() const {
    return _masterPassword.isEmpty() ? QString() : _masterPasswordStrength.verdict();
}

void VaultSessionGate::setMasterPasswordConfirmation(const QString& text) {
    if (text == _masterPasswordConfirmation) {
        return;
    }
    _masterPasswordConfirmation = text;
    Q_EMIT masterPasswordConfirmationChanged();
}

void VaultSessionGate::setRecoveryKey(const QString& text) {
    if (text == _recoveryKey) {
        return;
    }
    _recoveryKey = text;
    Q_EMIT recoveryKeyChanged();
}

void VaultSessionGate::toggleMasterPasswordVisibility() {
    _showMasterPassword = !_showMasterPassword;
    Q_EMIT stateChanged();
}

void VaultSessionGate::generateRecoveryKey() {
    if (_busy || _loading || _hasLocalVault) {
        return;
    }
    setRecoveryKey(nimbral::generateRecoveryKey());
}

void VaultSessionGate::copyRecoveryKey() {
    const QString key = _recoveryKey.trimmed();
    if (key.isEmpty() || !_copySecret) {
        return;
    }
    _copySecret(key);
    showNotice(QString::fromUtf16(accessmessages::recoveryKeyCopied));
}

void VaultSessionGate::submit() {
    if (_busy || _loading || _openVault) {
        return;
    }
    detach(_hasLocalVault ? _unlockVault() : _createVault());
}

void VaultSessionGate::recover() {
    if (_busy || _loading || _openVault || !_hasLocalVault) {
        return;
    }
    detach(_recoverVault());
}

void VaultSessionGate::biometricUnlock() {
    if (_busy || _loading || _openVault || !_hasLocalVault) {
        return;
    }
    detach(_unlockWithBiometrics());
}

void VaultSessionGate::downloadFromSync() {
    if (_busy || _loading || _openVault || _hasLocalVault) {
        return;
    }
    detach(_downloadVaultFromSync());
}

void VaultSessionGate::showNotice(const QString& text, bool lasting) {
    if (text.isEmpty() || lasting) {
        _noticeTimer.stop();
    } else if (_sync) {
        _noticeTimer.start(_sync->noticeDuration);
    }
    if (text != _noticeText) {
        _noticeText = text;
        Q_EMIT noticeTextChanged();
    }
}

QCoro::Task<QString> VaultSessionGate::syncServerAddress() {
    SyncBackend& backend = _sync->backend;
    std::optional<QString> stored;
    try {
        QCoro::Task<std::optional<QString>> read = backend.readServerAddress();
        stored = co_await std::move(read);
    } catch (...) {
        // A store that cannot be read holds no address either.
    }
    if (stored && !stored->isEmpty()) {
        co_return *stored;
    }
    co_return QProcessEnvironment::systemEnvironment().value(
        QString::fromLatin1(SyncServerAddress::environmentVariable));
}

QCoro::Task<> VaultSessionGate::_downloadVaultFromSync() {
    QPointer<VaultSessionGate> self(this);
    if (!_sync) {
        co_return;
    }
    const AccessSyncServices sync = *_sync;
    QCoro::Task<QString> lookup = syncServerAddress();
    const QString prefill = co_await std::move(lookup);
    if (!self || _busy) {
        co_return;
    }
    QCoro::Task<std::optional<SyncDialogResult>> ask = sync.dialogs.askSync(std::nullopt, prefill);
    const std::optional<SyncDialogResult> request = co_await std::move(ask);
    // The dialog's other controls do nothing here.
    if (!self || !request || request->action != SyncDialogAction::connect || _busy || _openVault) {
        co_return;
    }
    const std::optional<SyncServerAddress> address =
        SyncServerAddress::parse(request->serverAddress);
    if (!address) {
        setValidationError(syncmessages::badServerAddress);
        co_return;
    }

    _busy = true;
    _errorText.reset();
    Q_EMIT stateChanged();
    std::optional<QString> failure;
    // Once the vault is stored the access page must offer it, whatever fails afterwards.
    bool vaultStored = false;
    bool downloaded = false;
    try {
        // The typed address gets the sign-in and the download but no other call (nor the stored
        // account's token) until the new account is stored.
        const std::unique_ptr<SyncApi> typed = sync.api.at(*address);
        QCoro::Task<SyncSession> connecting = typed->connect(
            request->email, request->password, request->deviceName,
            QString::fromUtf16(syncmessages::accessPublicKeyPrefix) + request->deviceName,
            QString::fromUtf16(syncmessages::vaultKeyPlaceholderPrefix) + request->deviceName);
        const SyncSession session = co_await std::move(connecting);
        QCoro::Task<std::optional<RemoteVault>> download = typed->downloadLatestVault(session);
        const std::optional<RemoteVault> remote = co_await std::move(download);
        if (!self) {
            co_return;
        }
        if (!remote) {
            failure = QString::fromUtf16(syncmessages::downloadEmpty);
        } else {
            QCoro::Task<bool> present = sync.backend.hasLocalVault();
            const bool hasVault = co_await std::move(present);
            if (!self) {
                co_return;
            }
            bool replace = true;
            if (hasVault) {
                // A vault on this device is never overwritten unasked; the replaced one is kept
                // beside the new one.
                QCoro::Task<bool> confirm = sync.dialogs.confirmReplaceLocalVault();
                replace = co_await std::move(confirm);
                if (!self) {
                    co_return;
                }
            }
            if (replace) {
                if (hasVault) {
                    QCoro::Task<std::optional<QString>> store =
                        sync.backend.replaceEncryptedVaultKeepingCurrent(remote->bundle);
                    co_await std::move(store);
                } else {
                    QCoro::Task<> store = sync.backend.replaceEncryptedVault(remote->bundle);
                    co_await std::move(store);
                }
                vaultStored = true;
                QCoro::Task<> storeAccount = sync.backend.writeAccount(SyncAccount{
                    .email = request->email, .session = session.copyWith(remote->version)});
                co_await std::move(storeAccount);
                // The stored account belongs to this address: from now on every call goes there.
                sync.endpoint.setAddress(*address);
                QCoro::Task<> storeAddress = sync.backend.writeServerAddress(address->text());
                co_await std::move(storeAddress);
                QCoro::Task<> remember = sync.backend.rememberSyncedVault(remote->bundle);
                co_await std::move(remember);
                downloaded = true;
            }
        }
    } catch (const SyncApiException& e) {
        failure = e.error() == QStringLiteral("INVALID_CREDENTIALS")
                      ? QString::fromUtf16(syncmessages::downloadInvalidCredentials)
                      : QString::fromUtf16(syncmessages::downloadFailedWithCode) + e.error() +
                            QLatin1Char('.');
    } catch (...) {
        failure = QString::fromUtf16(syncmessages::downloadFailed);
    }
    if (!self) {
        co_return;
    }
    if (vaultStored) {
        QCoro::Task<> reload = _loadState();
        co_await std::move(reload);
        if (!self) {
            co_return;
        }
    }
    if (failure) {
        _errorText = *failure;
    } else if (downloaded) {
        showNotice(QString::fromUtf16(syncmessages::downloaded));
    }
    _busy = false;
    Q_EMIT stateChanged();
}

void VaultSessionGate::lockVault() {
    _lockVault();
}

QCoro::Task<> VaultSessionGate::_loadState() {
    QPointer<VaultSessionGate> self(this);
    VaultAccessBackend& backend = _backend;
    // Both questions are submitted before either answer is awaited.
    QCoro::Task<bool> hasVaultTask = backend.hasLocalVault();
    QCoro::Task<bool> hasPackageTask = backend.hasBiometricUnlockPackage();
    // A vault file that cannot be read counts as present: open mode can only fail, while create
    // mode would offer to write a new vault over it.
    bool hasVault = true;
    bool hasPackage = false;
    try {
        hasVault = co_await hasVaultTask;
    } catch (...) {
    }
    if (!self) {
        co_return;
    }
    // The access screen shows as soon as the vault file is known: a locked keyring's prompt may
    // wait for the user as long as it likes, and only biometric unlock needs its answer.
    _hasLocalVault = hasVault;
    _loading = false;
    _waitingForKeyring = true;
    Q_EMIT stateChanged();
    try {
        hasPackage = co_await hasPackageTask;
    } catch (...) {
    }
    if (!self) {
        co_return;
    }
    _waitingForKeyring = false;
    _hasBiometricPackage = hasPackage;
    Q_EMIT stateChanged();
    QCoro::Task<> changed = refreshChangedElsewhere();
    co_await std::move(changed);
}

QCoro::Task<> VaultSessionGate::refreshChangedElsewhere() {
    QPointer<VaultSessionGate> self(this);
    bool changed = false;
    try {
        QCoro::Task<bool> ask = _backend.masterPasswordChangedElsewhere();
        changed = co_await std::move(ask);
    } catch (...) {
        // Not known: the unlock itself still tells a wrong password.
    }
    if (!self || _openVault || !_hasLocalVault) {
        co_return;
    }
    const QString text = QString::fromUtf16(accessmessages::masterPasswordChangedElsewhere);
    if (changed) {
        showNotice(text, true);
    } else if (_noticeText == text) {
        showNotice(QString());
    }
}

QCoro::Task<> VaultSessionGate::_runVaultAction(VaultAction action) {
    QPointer<VaultSessionGate> self(this);
    VaultAccessBackend& backend = _backend;
    _busy = true;
    _errorText.reset();
    Q_EMIT stateChanged();
    try {
        QCoro::Task<Vault> run = action();
        Vault vault = co_await run;
        if (!self) {
            co_return;
        }
        // While the keyring has not answered the first question, asking again would only put up
        // its prompt once more and hold the open vault back: the first answer is taken when it
        // comes.
        bool hasPackage = _hasBiometricPackage;
        if (!_waitingForKeyring) {
            auto readPackage = backend.hasBiometricUnlockPackage();
            hasPackage = co_await std::move(readPackage);
            if (!self) {
                co_return;
            }
        }
        _openVault = std::move(vault);
        _hasLocalVault = true;
        _hasBiometricPackage = hasPackage;
        // The unlock has told it: the repository forgets the change made elsewhere.
        if (_noticeText == QString::fromUtf16(accessmessages::masterPasswordChangedElsewhere)) {
            showNotice(QString());
        }
    } catch (const VaultCryptoUnavailableException&) {
        if (self) {
            _errorText = QString::fromUtf16(accessmessages::cryptoUnavailable);
        }
    } catch (...) {
        if (self) {
            _errorText = QString::fromUtf16(accessmessages::vaultActionFailed);
        }
    }
    if (self) {
        _busy = false;
        Q_EMIT stateChanged();
    }
}

QCoro::Task<> VaultSessionGate::_createVault() {
    const QString masterPassword = _masterPassword;
    if (masterPassword.size() < minimumMasterPasswordLength) {
        setValidationError(accessmessages::masterPasswordTooShort);
        co_return;
    }
    const QString trimmedKey = _recoveryKey.trimmed();
    if (!trimmedKey.isEmpty() && trimmedKey.size() < minimumRecoveryKeyLength) {
        setValidationError(accessmessages::recoveryKeyTooShort);
        co_return;
    }
    // A typo in the only copy of the master password would lock the user out for good.
    if (_masterPasswordConfirmation != masterPassword) {
        setValidationError(accessmessages::passwordsDoNotMatch);
        co_return;
    }
    std::optional<QString> recoveryKey;
    if (!trimmedKey.isEmpty()) {
        recoveryKey = trimmedKey;
    }
    if (_masterPasswordStrength.belowFair() && !_weakPasswordAccepted) {
        QPointer<VaultSessionGate> self(this);
        // Every check has passed: an earlier line would read as the reason for the question.
        if (_errorText) {
            _errorText.reset();
            Q_EMIT stateChanged();
        }
        QCoro::Task<bool> ask = _weakPasswordPrompt.ask();
        const bool keep = co_await std::move(ask);
        // The question is modal, but the gate may have gone or changed meanwhile.
        if (!self || !keep || _busy || _openVault || _hasLocalVault ||
            _masterPassword != masterPassword) {
            co_return;
        }
        _weakPasswordAccepted = true;
    }
    VaultAccessBackend& backend = _backend;
    QCoro::Task<> run = _runVaultAction([&backend, masterPassword, recoveryKey] {
        return backend.createEmptyVault(masterPassword, recoveryKey);
    });
    co_await run;
}

QCoro::Task<> VaultSessionGate::_unlockVault() {
    const QString masterPassword = _masterPassword;
    if (masterPassword.isEmpty()) {
        setValidationError(accessmessages::enterMasterPassword);
        co_return;
    }
    VaultAccessBackend& backend = _backend;
    QCoro::Task<> run = _runVaultAction(
        [&backend, masterPassword] { return backend.unlockWithMasterPassword(masterPassword); });
    co_await run;
}

QCoro::Task<> VaultSessionGate::_recoverVault() {
    QPointer<VaultSessionGate> self(this);
    std::optional<RecoveryDialogResult> result;
    try {
        auto ask = _dialogs.askRecovery();
        result = co_await std::move(ask);
    } catch (...) {
    }
    if (!self || !result) {
        co_return;
    }
    if (result->recoveryKey.isEmpty()) {
        setValidationError(accessmessages::enterRecoveryKey);
        co_return;
    }
    if (result->newMasterPassword.size() < minimumMasterPasswordLength) {
        setValidationError(accessmessages::newMasterPasswordTooShort);
        co_return;
    }
    // The dialog is modal, but a flow that ended meanwhile may have left the gate busy.
    if (_busy) {
        co_return;
    }
    VaultAccessBackend& backend = _backend;
    const QString recoveryKey = result->recoveryKey;
    const QString newMasterPassword = result->newMasterPassword;
    QCoro::Task<> run = _runVaultAction([&backend, recoveryKey, newMasterPassword] {
        return _recoverAndRotate(backend, recoveryKey, newMasterPassword);
    });
    co_await run;
}

QCoro::Task<Vault> VaultSessionGate::_recoverAndRotate(VaultAccessBackend& backend,
                                                       QString recoveryKey,
                                                       QString newMasterPassword) {
    // The vault as the recovery key decrypted it is what opens; a failed rotation fails it all.
    QCoro::Task<Vault> unlock = backend.unlockWithRecoveryKey(recoveryKey);
    Vault vault = co_await unlock;
    QCoro::Task<> rotate = backend.rotateMasterPassword(vault, newMasterPassword, recoveryKey);
    co_await rotate;
    co_return vault;
}

QCoro::Task<> VaultSessionGate::_unlockWithBiometrics() {
    QPointer<VaultSessionGate> self(this);
    VaultAccessBackend& backend = _backend;
    bool available = false;
    try {
        auto check = backend.biometricsAvailable();
        available = co_await std::move(check);
    } catch (...) {
    }
    if (!self) {
        co_return;
    }
    if (!available) {
        setValidationError(accessmessages::biometricsUnavailable);
        co_return;
    }
    if (_busy) {
        co_return;
    }
    _busy = true;
    _errorText.reset();
    Q_EMIT stateChanged();
    try {
        QCoro::Task<bool> prompt = backend.authenticate(QString::fromUtf16(biometricReason));
        const bool confirmed = co_await prompt;
        if (!confirmed) {
            throw VaultRepositoryException("BIOMETRIC_AUTH_FAILED");
        }
        auto unlock = backend.unlockWithBiometricPackage();
        Vault vault = co_await std::move(unlock);
        if (!self) {
            co_return;
        }
        _openVault = std::move(vault);
        if (_noticeText == QString::fromUtf16(accessmessages::masterPasswordChangedElsewhere)) {
            showNotice(QString());
        }
    } catch (...) {
        if (self) {
            _errorText = QString::fromUtf16(accessmessages::biometricUnlockFailed);
        }
    }
    if (self) {
        _busy = false;
        Q_EMIT stateChanged();
    }
}

void VaultSessionGate::_lockVault() {
    _openVault.reset();
    setMasterPassword(QString());
    setMasterPasswordConfirmation(QString());
    setRecoveryKey(QString());
    _errorText.reset();
    Q_EMIT stateChanged();
    detach(refreshBiometricPackage());
    detach(refreshChangedElsewhere());
}

QCoro::Task<> VaultSessionGate::refreshBiometricPackage() {
    QPointer<VaultSessionGate> self(this);
    // The first question still waits for the keyring: a second would only prompt again.
    if (_waitingForKeyring) {
        co_return;
    }
    QCoro::Task<bool> ask = _backend.hasBiometricUnlockPackage();
    bool hasPackage = false;
    try {
        hasPackage = co_await ask;
    } catch (...) {
        // An unreadable store offers no biometric unlock, as when the gate starts.
    }
    if (!self || _openVault || hasPackage == _hasBiometricPackage) {
        co_return;
    }
    _hasBiometricPackage = hasPackage;
    Q_EMIT stateChanged();
}

void VaultSessionGate::setValidationError(const char16_t* text) {
    _errorText = QString::fromUtf16(text);
    Q_EMIT stateChanged();
}

}  // namespace nimbral
