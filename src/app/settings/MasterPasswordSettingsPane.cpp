// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/settings/MasterPasswordSettingsPane.h"

#include "app/common/DetachedTask.h"
#include "app/settings/SettingsMessages.h"
#include "core/crypto/MasterPasswordRules.h"

#include <QPointer>

#include <utility>

namespace nimbral {

namespace {

QString text(const char16_t* literal) {
    return QString::fromUtf16(literal);
}

}  // namespace

MasterPasswordSettingsPane::MasterPasswordSettingsPane(GuardedRef<SettingsWorkspace> workspace,
                                                       QObject* parent)
    : QObject(parent),
      _workspace(std::move(workspace)),
      _weakPasswordPrompt(text(settingsmessages::weakNewMasterPasswordQuestion),
                          text(settingsmessages::weakNewMasterPasswordConfirm)) {}

QString MasterPasswordSettingsPane::newPasswordVerdict() const {
    return _newPassword.isEmpty() ? QString() : _strength.verdict();
}

void MasterPasswordSettingsPane::setCurrentPassword(const QString& value) {
    if (value != _currentPassword) {
        _currentPassword = value;
        Q_EMIT fieldsChanged();
    }
}

void MasterPasswordSettingsPane::setNewPassword(const QString& value) {
    if (value == _newPassword) {
        return;
    }
    _newPassword = value;
    // Capped and fast enough to follow every key press on the UI thread.
    _strength = PasswordStrength::estimate(value);
    _weakPasswordAccepted = false;
    Q_EMIT fieldsChanged();
}

void MasterPasswordSettingsPane::setRepetition(const QString& value) {
    if (value != _repetition) {
        _repetition = value;
        Q_EMIT fieldsChanged();
    }
}

void MasterPasswordSettingsPane::setError(const QString& value) {
    _errorText = value;
    Q_EMIT stateChanged();
}

void MasterPasswordSettingsPane::submit() {
    if (_busy) {
        return;
    }
    detach(_change());
}

QCoro::Task<> MasterPasswordSettingsPane::_change() {
    QPointer<MasterPasswordSettingsPane> self(this);
    const QString current = _currentPassword;
    const QString next = _newPassword;
    if (current.isEmpty()) {
        setError(text(settingsmessages::enterCurrentMasterPassword));
        co_return;
    }
    if (next.size() < kMinimumMasterPasswordLength) {
        setError(text(settingsmessages::newMasterPasswordTooShort));
        co_return;
    }
    // A typo in the only copy of the new password would lock the user out for good.
    if (_repetition != next) {
        setError(text(settingsmessages::passwordsDoNotMatch));
        co_return;
    }
    if (next == current) {
        setError(text(settingsmessages::newMasterPasswordIsCurrent));
        co_return;
    }
    if (_strength.belowFair() && !_weakPasswordAccepted) {
        // Every check has passed: an earlier line would read as the reason for the question.
        setError(QString());
        QCoro::Task<bool> ask = _weakPasswordPrompt.ask();
        const bool keep = co_await std::move(ask);
        if (!self || !keep || _busy || _newPassword != next || _currentPassword != current ||
            _repetition != next) {
            co_return;
        }
        _weakPasswordAccepted = true;
    }
    if (!_workspace || _workspace->isEnded()) {
        co_return;
    }
    _busy = true;
    _errorText.clear();
    Q_EMIT stateChanged();
    const GuardedRef<SettingsWorkspace> workspace = std::as_const(_workspace);
    QCoro::Task<MasterPasswordChange> change = workspace->changeMasterPassword(current, next);
    const MasterPasswordChange outcome = co_await std::move(change);
    if (!self) {
        // The dialog closed meanwhile: the change still ended, and the snack tells it.
        if (outcome == MasterPasswordChange::changed && workspace && !workspace->isEnded()) {
            workspace->showSnack(text(settingsmessages::masterPasswordChanged));
        }
        co_return;
    }
    _busy = false;
    switch (outcome) {
        case MasterPasswordChange::changed:
            _currentPassword.clear();
            _newPassword.clear();
            _repetition.clear();
            _strength = PasswordStrength::estimate(QString());
            _weakPasswordAccepted = false;
            _errorText.clear();
            Q_EMIT fieldsChanged();
            Q_EMIT stateChanged();
            Q_EMIT changed();
            if (_workspace && !_workspace->isEnded()) {
                _workspace->showSnack(text(settingsmessages::masterPasswordChanged));
            }
            break;
        case MasterPasswordChange::wrongPassword:
            setError(text(settingsmessages::wrongCurrentMasterPassword));
            break;
        case MasterPasswordChange::failed:
            setError(text(settingsmessages::masterPasswordChangeFailed));
            break;
    }
}

}  // namespace nimbral
