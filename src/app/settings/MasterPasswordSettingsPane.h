// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/common/GuardedRef.h"
#include "app/controls/ConfirmationPrompt.h"
#include "app/settings/SettingsWorkspace.h"
#include "core/secrets/PasswordStrength.h"

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace nimbral {

// The settings dialog's "Сменить мастер-пароль": the current password, the new one with its
// strength, and the new one again. The rules are the create screen's: at least
// kMinimumMasterPasswordLength characters, typed twice alike, and a question before a weak one
// is taken. The change itself is the open vault's writer's (one save: the vault key stays, only
// its master package is wrapped anew); a wrong current password says so and changes nothing.
class MasterPasswordSettingsPane : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the settings dialog")
    Q_PROPERTY(
        QString currentPassword READ currentPassword WRITE setCurrentPassword NOTIFY fieldsChanged)
    Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY fieldsChanged)
    Q_PROPERTY(QString repetition READ repetition WRITE setRepetition NOTIFY fieldsChanged)
    // How strong the new password is: 0 to 4, and its verdict (empty while none is typed).
    Q_PROPERTY(int newPasswordScore READ newPasswordScore NOTIFY fieldsChanged)
    Q_PROPERTY(QString newPasswordVerdict READ newPasswordVerdict NOTIFY fieldsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    // The line under the fields: what stops the change, empty when nothing does.
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(nimbral::ConfirmationPrompt* weakPasswordPrompt READ weakPasswordPrompt CONSTANT)

public:
    explicit MasterPasswordSettingsPane(GuardedRef<SettingsWorkspace> workspace,
                                        QObject* parent = nullptr);

    const QString& currentPassword() const { return _currentPassword; }
    const QString& newPassword() const { return _newPassword; }
    const QString& repetition() const { return _repetition; }
    int newPasswordScore() const { return _strength.score; }
    QString newPasswordVerdict() const;
    bool busy() const { return _busy; }
    QString errorText() const { return _errorText; }
    ConfirmationPrompt* weakPasswordPrompt() { return &_weakPasswordPrompt; }

    void setCurrentPassword(const QString& text);
    void setNewPassword(const QString& text);
    void setRepetition(const QString& text);

    // "Сменить мастер-пароль": ignored while a change runs.
    Q_INVOKABLE void submit();
    QCoro::Task<> _change();

Q_SIGNALS:
    void fieldsChanged();
    void stateChanged();
    // The password was changed: the fields are empty again.
    void changed();

private:
    void setError(const QString& text);

    GuardedRef<SettingsWorkspace> _workspace;
    QString _currentPassword;
    QString _newPassword;
    QString _repetition;
    PasswordStrength _strength;
    // The user chose to keep this weak new password; typing another one asks again.
    bool _weakPasswordAccepted = false;
    bool _busy = false;
    QString _errorText;
    ConfirmationPrompt _weakPasswordPrompt;
};

}  // namespace nimbral
