// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/chats/ChatMessageListModel.h"

#include <algorithm>

namespace nimbral {

ChatMessageListModel::ChatMessageListModel(QObject* parent) : QAbstractListModel(parent) {}

int ChatMessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant ChatMessageListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return QVariant();
    }
    const StoredChatMessage& message = _messages[index.row()];
    switch (role) {
        case TextRole:
            return message.text;
        case MineRole:
            return message.mine();
        case TimeTextRole:
            return _formatChatTime(message.sentAt);
        case TrustTextRole:
            switch (message.trust) {
                case ChatMessageTrust::unverified:
                    return QString::fromUtf16(unverifiedMark);
                case ChatMessageTrust::unencrypted:
                    return QString::fromUtf16(unencryptedMark);
                case ChatMessageTrust::unmarked:
                case ChatMessageTrust::verified:
                    break;
            }
            return QString();
        default:
            return QVariant();
    }
}

QHash<int, QByteArray> ChatMessageListModel::roleNames() const {
    return {{TextRole, "text"},
            {MineRole, "mine"},
            {TimeTextRole, "timeText"},
            {TrustTextRole, "trustText"}};
}

void ChatMessageListModel::setMessages(const QString& threadId,
                                       const QList<StoredChatMessage>& oldestFirst) {
    QList<StoredChatMessage> messages(oldestFirst.crbegin(), oldestFirst.crend());
    const qsizetype oldSize = _messages.size();
    const qsizetype newSize = messages.size();
    if (threadId != _threadId) {
        beginResetModel();
        _threadId = threadId;
        _messages = std::move(messages);
        endResetModel();
        if (oldSize != newSize) {
            Q_EMIT countChanged();
        }
        return;
    }
    // The rows both lists start and end with stay; the middle is replaced.
    qsizetype prefix = 0;
    while (prefix < oldSize && prefix < newSize && _messages[prefix] == messages[prefix]) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < oldSize - prefix && suffix < newSize - prefix &&
           _messages[oldSize - 1 - suffix] == messages[newSize - 1 - suffix]) {
        ++suffix;
    }
    const qsizetype oldMiddle = oldSize - prefix - suffix;
    const qsizetype newMiddle = newSize - prefix - suffix;
    if (oldMiddle > 0) {
        beginRemoveRows(QModelIndex(), static_cast<int>(prefix),
                        static_cast<int>(prefix + oldMiddle - 1));
        _messages.remove(prefix, oldMiddle);
        endRemoveRows();
    }
    if (newMiddle > 0) {
        beginInsertRows(QModelIndex(), static_cast<int>(prefix),
                        static_cast<int>(prefix + newMiddle - 1));
        _messages.insert(prefix, newMiddle, StoredChatMessage());
        std::copy(messages.cbegin() + prefix, messages.cbegin() + prefix + newMiddle,
                  _messages.begin() + prefix);
        endInsertRows();
    }
    if (oldSize != newSize) {
        Q_EMIT countChanged();
    }
}

}  // namespace nimbral
