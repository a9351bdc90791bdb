// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/common/DialogRequest.h"
#include "app/sync/SyncDialogs.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <optional>

namespace nimbral {

// The sync dialogs as the QML layer shows them. Each ask fills the state its dialog shows and
// emits its request signal; the dialog (SyncDialogsHost) opens on it and answers through the
// submit and dismiss calls below, which resume the waiting flow. The dialogs' rules live here:
// trimming, the device name's default, the new password's checks. One dialog of each kind at a
// time: a request while that dialog is open gets no answer at once.
class QmlSyncDialogs : public QObject, public SyncDialogs {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the app frame")

    // The sync dialog.
    Q_PROPERTY(bool syncOpen READ syncOpen NOTIFY syncChanged)
    // True: the account's form (status, this device, reconnect); false: the connect form.
    Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY syncChanged)
    Q_PROPERTY(QString accountEmail READ accountEmail NOTIFY syncChanged)
    Q_PROPERTY(QString deviceId READ deviceId NOTIFY syncChanged)
    // As text: QML has no 64-bit integer.
    Q_PROPERTY(QString vaultVersion READ vaultVersion NOTIFY syncChanged)
    // The address given with the request: the connect form's prefill, the account's form's text.
    Q_PROPERTY(QString serverAddress READ serverAddress NOTIFY syncChanged)

    // The new-sync-password dialog and its error line.
    Q_PROPERTY(bool newPasswordOpen READ newPasswordOpen NOTIFY newPasswordChanged)
    Q_PROPERTY(QString newPasswordError READ newPasswordError NOTIFY newPasswordChanged)

    // The sync-password confirmation before other devices are revoked.
    Q_PROPERTY(bool confirmationOpen READ confirmationOpen NOTIFY confirmationChanged)

    // The question before a cloud vault replaces the one on this device.
    Q_PROPERTY(bool replaceOpen READ replaceOpen NOTIFY replaceChanged)

public:
    // The sync dialog's actions as QML names them; the same values as SyncDialogAction.
    enum Action {
        Connect = static_cast<int>(SyncDialogAction::connect),
        Upload = static_cast<int>(SyncDialogAction::upload),
        Logout = static_cast<int>(SyncDialogAction::logout),
        ChangePassword = static_cast<int>(SyncDialogAction::changePassword),
    };
    Q_ENUM(Action)

    // What the device-name field gives when it holds nothing but white space.
    static constexpr const char16_t* defaultDeviceName = u"Мое устройство";
    static constexpr int minimumPasswordLength = 6;
    // The new-sync-password dialog's error lines.
    static constexpr const char16_t* passwordTooShort = u"Минимум 6 символов.";
    static constexpr const char16_t* passwordsDiffer = u"Пароли не совпадают.";

    explicit QmlSyncDialogs(QObject* parent = nullptr);
    ~QmlSyncDialogs() override;

    QCoro::Task<std::optional<SyncDialogResult>> askSync(std::optional<SyncAccount> account,
                                                         QString serverAddress) override;
    QCoro::Task<std::optional<QString>> askNewSyncPassword() override;
    QCoro::Task<std::optional<QString>> askSyncPasswordConfirmation() override;
    QCoro::Task<bool> confirmReplaceLocalVault() override;

    bool syncOpen() const { return _sync.isOpen(); }
    bool hasAccount() const { return _account.has_value(); }
    QString accountEmail() const { return _account ? _account->email : QString(); }
    QString deviceId() const { return _account ? _account->session.deviceId : QString(); }
    QString vaultVersion() const {
        return _account ? QString::number(_account->session.vaultVersion) : QString();
    }
    QString serverAddress() const { return _serverAddress; }

    bool newPasswordOpen() const { return _newPassword.isOpen(); }
    QString newPasswordError() const { return _newPasswordError; }

    bool confirmationOpen() const { return _confirmation.isOpen(); }
    bool replaceOpen() const { return _replace.isOpen(); }

    // The sync dialog's actions, with the texts of its fields. With an account the e-mail and the
    // server address come from the request, whatever is passed.
    Q_INVOKABLE void submitSync(nimbral::QmlSyncDialogs::Action action,
                                const QString& serverAddress, const QString& email,
                                const QString& password, const QString& deviceName);
    Q_INVOKABLE void dismissSync();

    // "Сохранить": true when the password is accepted (the dialog closes with it), false when the
    // error line is set and the dialog stays.
    Q_INVOKABLE bool submitNewPassword(const QString& password, const QString& repeat);
    Q_INVOKABLE void dismissNewPassword();

    // "Отозвать другие": the text as typed, even empty.
    Q_INVOKABLE void submitConfirmation(const QString& password);
    Q_INVOKABLE void dismissConfirmation();

    // "Заменить".
    Q_INVOKABLE void submitReplace();
    Q_INVOKABLE void dismissReplace();

    // Ends every open dialog without a result, so that no flow waits for a dialog nobody shows.
    Q_INVOKABLE void dismissAll();

Q_SIGNALS:
    void syncRequested();
    void syncChanged();
    void newPasswordRequested();
    void newPasswordChanged();
    void confirmationRequested();
    void confirmationChanged();
    void replaceRequested();
    void replaceChanged();

private:
    std::optional<SyncAccount> _account;
    QString _serverAddress;
    QString _newPasswordError;
    DialogRequest<SyncDialogResult> _sync{[this] { Q_EMIT syncChanged(); }};
    DialogRequest<QString> _newPassword{[this] { Q_EMIT newPasswordChanged(); }};
    DialogRequest<QString> _confirmation{[this] { Q_EMIT confirmationChanged(); }};
    DialogRequest<bool> _replace{[this] { Q_EMIT replaceChanged(); }};
};

}  // namespace nimbral
