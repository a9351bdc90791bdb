// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/chats/ChatEntries.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QList>
#include <QString>

namespace nimbral {

// The shown conversation's messages, NEWEST FIRST: the view lays them out bottom-up, so row 0
// sits at the bottom beside the composer and the list opens there. A new list of the same thread
// is applied as the rows that differ between the common newest and oldest ends (a message that
// arrives is one inserted row); another thread replaces the whole list.
class ChatMessageListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the chats pane's state")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        TextRole = Qt::UserRole + 1,
        // bool: the user's own message (aligned right on the accent colour).
        MineRole,
        // The send time in local time, "HH:mm".
        TimeTextRole,
        // The mark of a received message that is not known to come from the contact's key:
        // "Не подтверждено" or "Без шифрования"; empty for the others.
        TrustTextRole,
    };
    Q_ENUM(Role)

    static constexpr const char16_t* unverifiedMark = u"Не подтверждено";
    static constexpr const char16_t* unencryptedMark = u"Без шифрования";

    explicit ChatMessageListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(_messages.size()); }
    // Newest first.
    const QList<StoredChatMessage>& messages() const { return _messages; }

    // The thread's messages, oldest first as the thread holds them; an empty id: no thread.
    void setMessages(const QString& threadId, const QList<StoredChatMessage>& oldestFirst);

Q_SIGNALS:
    void countChanged();

private:
    QString _threadId;
    QList<StoredChatMessage> _messages;
};

}  // namespace nimbral
