// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/access/AccessDialogs.h"
#include "app/access/VaultAccessBackend.h"
#include "app/controls/ConfirmationPrompt.h"
#include "core/crypto/MasterPasswordRules.h"
#include "core/models/Vault.h"
#include "core/secrets/PasswordStrength.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace nimbral {

class SyncApi;
class SyncBackend;
class SyncDialogs;
class SyncEndpoint;

// What the gate's download from sync is given; all of it lives for the whole run.
struct AccessSyncServices {
    SyncApi& api;
    SyncBackend& backend;
    SyncDialogs& dialogs;
    SyncEndpoint& endpoint;
    // How long the message after a download stays.
    std::chrono::milliseconds noticeDuration{4000};
};

// Owns the session: whether a vault is open and which one. While none is open it drives the
// access screen (create, unlock, recovery, biometric unlock); once an action yields a decrypted
// vault it shows the workspace, and takes the vault back when the workspace locks.
//
// Every action runs as a coroutine on the UI thread; after each wait it checks that the gate still
// exists before it touches a field. The busy flag makes the actions mutually exclusive: while it
// is set, every action but the visibility toggle is ignored.
class VaultSessionGate : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the app frame")
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool hasLocalVault READ hasLocalVault NOTIFY stateChanged)
    Q_PROPERTY(bool hasBiometricPackage READ hasBiometricPackage NOTIFY stateChanged)
    // The system's keyring has not answered yet whether a biometric package is stored (a locked
    // keyring shows its unlock prompt meanwhile); the access screen shows and works without it.
    Q_PROPERTY(bool waitingForKeyring READ waitingForKeyring NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool showMasterPassword READ showMasterPassword NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorTextOrEmpty NOTIFY stateChanged)
    Q_PROPERTY(bool hasErrorText READ hasErrorText NOTIFY stateChanged)
    Q_PROPERTY(bool vaultOpen READ vaultOpen NOTIFY stateChanged)
    Q_PROPERTY(QString masterPassword READ masterPassword WRITE setMasterPassword NOTIFY
                   masterPasswordChanged)
    // Create mode: the master password typed again.
    Q_PROPERTY(QString masterPasswordConfirmation READ masterPasswordConfirmation WRITE
                   setMasterPasswordConfirmation NOTIFY masterPasswordConfirmationChanged)
    // How strong the typed master password is: 0 to 4, and its verdict (empty while none is
    // typed).
    Q_PROPERTY(int masterPasswordScore READ masterPasswordScore NOTIFY masterPasswordChanged)
    Q_PROPERTY(
        QString masterPasswordVerdict READ masterPasswordVerdict NOTIFY masterPasswordChanged)
    // Asked before a vault is created with a master password below fair.
    Q_PROPERTY(nimbral::ConfirmationPrompt* weakPasswordPrompt READ weakPasswordPrompt CONSTANT)
    Q_PROPERTY(QString recoveryKey READ recoveryKey WRITE setRecoveryKey NOTIFY recoveryKeyChanged)
    // A passing message of the access screen (after a download), empty when there is none.
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY noticeTextChanged)

public:
    static constexpr int minimumMasterPasswordLength = kMinimumMasterPasswordLength;
    // A recovery key is only as strong as its length (the format hashes it without a slow
    // derivation): shorter typed keys are refused on create. Old vaults still open with any.
    static constexpr int minimumRecoveryKeyLength = 16;
    static constexpr const char16_t* biometricReason = u"Разблокировать менеджер паролей";

    VaultSessionGate(VaultAccessBackend& backend, AccessDialogs& dialogs,
                     QObject* parent = nullptr);

    // Runs the first _loadState; the gate shows the loading page until it ends.
    void start();
    // Lets the access screen download a vault from sync; without it the button does nothing.
    void enableSync(AccessSyncServices services) { _sync.emplace(services); }
    // Lets the access screen copy the recovery key, through the app's clipboard guard (cleared
    // again like every copied secret); without it the copy does nothing.
    void enableCopy(std::function<void(const QString&)> copySecret) {
        _copySecret = std::move(copySecret);
    }

    bool loading() const { return _loading; }
    bool hasLocalVault() const { return _hasLocalVault; }
    bool hasBiometricPackage() const { return _hasBiometricPackage; }
    bool waitingForKeyring() const { return _waitingForKeyring; }
    bool busy() const { return _busy; }
    bool showMasterPassword() const { return _showMasterPassword; }
    const std::optional<QString>& errorText() const { return _errorText; }
    QString errorTextOrEmpty() const { return _errorText.value_or(QString()); }
    bool hasErrorText() const { return _errorText.has_value(); }
    bool vaultOpen() const { return _openVault.has_value(); }
    const std::optional<Vault>& openVault() const { return _openVault; }
    const QString& masterPassword() const { return _masterPassword; }
    const QString& masterPasswordConfirmation() const { return _masterPasswordConfirmation; }
    int masterPasswordScore() const { return _masterPasswordStrength.score; }
    QString masterPasswordVerdict() const;
    ConfirmationPrompt* weakPasswordPrompt() { return &_weakPasswordPrompt; }
    const QString& recoveryKey() const { return _recoveryKey; }
    const QString& noticeText() const { return _noticeText; }

    void setMasterPassword(const QString& text);
    void setMasterPasswordConfirmation(const QString& text);
    void setRecoveryKey(const QString& text);

    // The access screen's actions. All but the toggle do nothing while busy.
    Q_INVOKABLE void toggleMasterPasswordVisibility();
    // Fills the recovery key with a generated one.
    Q_INVOKABLE void generateRecoveryKey();
    // Copies the recovery key (trimmed, as it is stored) so that it can be kept elsewhere.
    Q_INVOKABLE void copyRecoveryKey();
    // Create in create mode, unlock in open mode.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void recover();
    Q_INVOKABLE void biometricUnlock();
    Q_INVOKABLE void downloadFromSync();
    // The workspace's lock callback.
    Q_INVOKABLE void lockVault();

    // Each action as a task, for callers that wait for the end (tests and other flows).
    QCoro::Task<> _loadState();
    QCoro::Task<> _createVault();
    QCoro::Task<> _unlockVault();
    QCoro::Task<> _recoverVault();
    QCoro::Task<> _unlockWithBiometrics();
    QCoro::Task<> _downloadVaultFromSync();
    void _lockVault();

Q_SIGNALS:
    void stateChanged();
    void masterPasswordChanged();
    void masterPasswordConfirmationChanged();
    void recoveryKeyChanged();
    void noticeTextChanged();

private:
    using VaultAction = std::function<QCoro::Task<Vault>()>;

    QCoro::Task<> _runVaultAction(VaultAction action);
    // Reads again whether a biometric package is stored: the open vault's settings can switch
    // biometric unlock on or off, and an imported backup leaves it off.
    QCoro::Task<> refreshBiometricPackage();
    // Shows the change of the master password made on another device while the stored vault's
    // password is that one and no unlock has happened since.
    QCoro::Task<> refreshChangedElsewhere();
    static QCoro::Task<Vault> _recoverAndRotate(VaultAccessBackend& backend, QString recoveryKey,
                                                QString newMasterPassword);
    void setValidationError(const char16_t* text);
    // A lasting notice stays until it is replaced or cleared.
    void showNotice(const QString& text, bool lasting = false);
    QCoro::Task<QString> syncServerAddress();

    VaultAccessBackend& _backend;
    AccessDialogs& _dialogs;

    bool _loading = true;
    bool _hasLocalVault = false;
    bool _hasBiometricPackage = false;
    bool _waitingForKeyring = false;
    bool _busy = false;
    bool _showMasterPassword = false;
    std::optional<QString> _errorText;
    std::optional<Vault> _openVault;
    QString _masterPassword;
    QString _masterPasswordConfirmation;
    PasswordStrength _masterPasswordStrength;
    // The user chose to keep this weak master password; typing another one asks again.
    bool _weakPasswordAccepted = false;
    ConfirmationPrompt _weakPasswordPrompt;
    QString _recoveryKey;
    std::function<void(const QString&)> _copySecret;
    std::optional<AccessSyncServices> _sync;
    QString _noticeText;
    QTimer _noticeTimer;
};

}  // namespace nimbral
