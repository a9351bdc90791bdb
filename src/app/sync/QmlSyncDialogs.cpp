// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/sync/QmlSyncDialogs.h"

#include <algorithm>
#include <utility>

namespace nimbral {

namespace {

// Characters as the user counts them: a pair of surrogates is one.
qsizetype characterCount(const QString& text) {
    return std::ranges::count_if(text, [](QChar c) { return !c.isLowSurrogate(); });
}

}  // namespace

QmlSyncDialogs::QmlSyncDialogs(QObject* parent) : QObject(parent) {}

QmlSyncDialogs::~QmlSyncDialogs() {
    // Waiting flows resume (without a result) while this object is still whole.
    dismissAll();
}

QCoro::Task<std::optional<SyncDialogResult>> QmlSyncDialogs::askSync(
    std::optional<SyncAccount> account, QString serverAddress) {
    // The open dialog keeps what it shows.
    if (_sync.isOpen()) {
        co_return std::nullopt;
    }
    _account = std::move(account);
    _serverAddress = std::move(serverAddress);
    _sync.open();
    Q_EMIT syncChanged();
    Q_EMIT syncRequested();
    co_return co_await _sync.closed();
}

void QmlSyncDialogs::submitSync(Action action, const QString& serverAddress, const QString& email,
                                const QString& password, const QString& deviceName) {
    if (!_sync.isOpen()) {
        return;
    }
    QString name = deviceName.trimmed();
    if (name.isEmpty()) {
        name = QString::fromUtf16(defaultDeviceName);
    }
    _sync.answer(SyncDialogResult{
        .action = static_cast<SyncDialogAction>(action),
        .serverAddress = _account ? _serverAddress : serverAddress.trimmed(),
        .email = _account ? _account->email.trimmed() : email.trimmed(),
        .password = password,
        .deviceName = std::move(name),
    });
}

void QmlSyncDialogs::dismissSync() {
    _sync.dismiss();
}

QCoro::Task<std::optional<QString>> QmlSyncDialogs::askNewSyncPassword() {
    if (!_newPassword.open()) {
        co_return std::nullopt;
    }
    _newPasswordError.clear();
    Q_EMIT newPasswordChanged();
    Q_EMIT newPasswordRequested();
    co_return co_await _newPassword.closed();
}

bool QmlSyncDialogs::submitNewPassword(const QString& password, const QString& repeat) {
    if (!_newPassword.isOpen()) {
        return false;
    }
    // Length first: a short password is refused even when both fields agree.
    if (characterCount(password) < minimumPasswordLength) {
        _newPasswordError = QString::fromUtf16(passwordTooShort);
    } else if (repeat != password) {
        _newPasswordError = QString::fromUtf16(passwordsDiffer);
    } else {
        _newPasswordError.clear();
        _newPassword.answer(password);
        return true;
    }
    Q_EMIT newPasswordChanged();
    return false;
}

void QmlSyncDialogs::dismissNewPassword() {
    _newPassword.dismiss();
}

QCoro::Task<std::optional<QString>> QmlSyncDialogs::askSyncPasswordConfirmation() {
    if (!_confirmation.open()) {
        co_return std::nullopt;
    }
    Q_EMIT confirmationChanged();
    Q_EMIT confirmationRequested();
    co_return co_await _confirmation.closed();
}

void QmlSyncDialogs::submitConfirmation(const QString& password) {
    _confirmation.answer(password);
}

void QmlSyncDialogs::dismissConfirmation() {
    _confirmation.dismiss();
}

QCoro::Task<bool> QmlSyncDialogs::confirmReplaceLocalVault() {
    if (!_replace.open()) {
        co_return false;
    }
    Q_EMIT replaceChanged();
    Q_EMIT replaceRequested();
    const std::optional<bool> replace = co_await _replace.closed();
    co_return replace.value_or(false);
}

void QmlSyncDialogs::submitReplace() {
    _replace.answer(true);
}

void QmlSyncDialogs::dismissReplace() {
    _replace.dismiss();
}

void QmlSyncDialogs::dismissAll() {
    _sync.dismiss();
    _newPassword.dismiss();
    _confirmation.dismiss();
    _replace.dismiss();
}

}  // namespace nimbral
