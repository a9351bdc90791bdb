// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/chats/ChatThreadListModel.h"

#include "app/chats/ChatEntries.h"

#include <algorithm>

namespace nimbral {

ChatThreadListModel::ChatThreadListModel(QObject* parent) : QAbstractListModel(parent) {}

int ChatThreadListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant ChatThreadListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return QVariant();
    }
    const ChatThread& thread = _threads[index.row()];
    switch (role) {
        case ThreadIdRole:
            return thread.id();
        case NameRole:
            return thread.contactName();
        case InitialRole:
            return thread.contactInitial();
        case SubtitleRole:
            return _subtitles.value(index.row());
        case HighlightedRole:
            return !_highlightedId.isEmpty() && thread.id() == _highlightedId;
        default:
            return QVariant();
    }
}

QHash<int, QByteArray> ChatThreadListModel::roleNames() const {
    return {
        {ThreadIdRole, "threadId"},       {NameRole, "name"},
        {InitialRole, "initial"},         {SubtitleRole, "subtitle"},
        {HighlightedRole, "highlighted"},
    };
}

QString ChatThreadListModel::subtitle(const ChatThread& thread) {
    const QList<StoredChatMessage>& messages = thread.messages();
    if (messages.isEmpty()) {
        return thread.contactEmail();
    }
    // A tile has one line: the newest message's line breaks become spaces.
    return messages.last().text.simplified();
}

void ChatThreadListModel::setThreads(const QList<VaultEntry>& threads,
                                     const QString& highlightedId) {
    const QList<ChatThread>& old = _threads;
    const bool sameRows =
        old.size() == threads.size() &&
        std::equal(old.cbegin(), old.cend(), threads.cbegin(),
                   [](const ChatThread& a, const VaultEntry& b) { return a.id() == b.id; });
    if (!sameRows) {
        const bool countChanges = old.size() != threads.size();
        beginResetModel();
        _threads.clear();
        _subtitles.clear();
        for (const VaultEntry& entry : threads) {
            _threads.append(ChatThread::fromEntry(entry));
            _subtitles.append(subtitle(_threads.last()));
        }
        _highlightedId = highlightedId;
        endResetModel();
        if (countChanges) {
            Q_EMIT countChanged();
        }
        return;
    }
    const QString oldHighlighted = _highlightedId;
    _highlightedId = highlightedId;
    // Every row is read before the first change is told, as a listener may read any row.
    QList<bool> changedRows(_threads.size(), false);
    for (qsizetype row = 0; row < _threads.size(); ++row) {
        if (!(_threads[row].toEntry() == threads[row])) {
            _threads[row] = ChatThread::fromEntry(threads[row]);
            _subtitles[row] = subtitle(_threads[row]);
            changedRows[row] = true;
        }
    }
    for (qsizetype row = 0; row < _threads.size(); ++row) {
        const bool contentChanged = changedRows[row];
        const QString& id = _threads[row].id();
        const bool highlightChanged = (id == oldHighlighted) != (id == _highlightedId);
        if (contentChanged || highlightChanged) {
            const QModelIndex changed = index(static_cast<int>(row));
            if (contentChanged) {
                Q_EMIT dataChanged(changed, changed);
            } else {
                Q_EMIT dataChanged(changed, changed, {HighlightedRole});
            }
        }
    }
}

}  // namespace nimbral
