// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/chats/ChatDialogs.h"
#include "app/common/DialogRequest.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <optional>

namespace nimbral {

// The contact dialog as the QML layer shows it (ChatContactDialog, in ChatDialogsHost). askContact
// opens it (contactRequested); the dialog hands its two fields to submitContact, which holds the
// dialog's rules: both trimmed, an e-mail is one with "@" and at least 5 characters, an empty name
// becomes the e-mail. A refused e-mail sets the error line, which stays until the next submit.
// One dialog at a time: an ask while it is open gets no contact at once.
class QmlChatDialogs : public QObject, public ChatDialogs {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the app frame")
    Q_PROPERTY(bool contactOpen READ contactOpen NOTIFY contactChanged)
    Q_PROPERTY(QString contactError READ contactError NOTIFY contactChanged)

public:
    static constexpr int minimumEmailLength = 5;
    static constexpr const char16_t* emailRequired = u"Введите email контакта.";

    explicit QmlChatDialogs(QObject* parent = nullptr);
    ~QmlChatDialogs() override;

    QCoro::Task<std::optional<ChatContactDraft>> askContact() override;

    bool contactOpen() const { return _contact.isOpen(); }
    QString contactError() const { return _contactError; }

    // "Добавить" or Enter in the e-mail: true when the contact is accepted (the dialog closes
    // with it), false when the error line is set and the dialog stays.
    Q_INVOKABLE bool submitContact(const QString& name, const QString& email);
    // "Отмена", Escape: no contact.
    Q_INVOKABLE void dismissContact();

    // Ends every open dialog without a result, so that no flow waits for a dialog nobody shows.
    Q_INVOKABLE void dismissAll();

Q_SIGNALS:
    void contactRequested();
    void contactChanged();

private:
    QString _contactError;
    DialogRequest<ChatContactDraft> _contact{[this] { Q_EMIT contactChanged(); }};
};

}  // namespace nimbral
