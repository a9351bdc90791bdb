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
    const VaultEntry& thread = _threads[index.row()];
    switch (role) {
        case ThreadIdRole:
            return thread.id;
        case NameRole:
            return _chatContactName(thread);
        case InitialRole:
            return _contactInitial(thread);
        case SubtitleRole:
            return _subtitles.value(index.row());
        case HighlightedRole:
            return !_highlightedId.isEmpty() && thread.id == _highlightedId;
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

QString ChatThreadListModel::subtitle(const VaultEntry& thread) {
    const QList<StoredChatMessage> messages = _chatMessagesFromEntry(thread);
    if (messages.isEmpty()) {
        return _chatContactEmail(thread);
    }
    // A tile has one line: the newest message's line breaks become spaces.
    return messages.last().text.simplified();
}

void ChatThreadListModel::setThreads(const QList<VaultEntry>& threads,
                                     const QString& highlightedId) {
    const QList<VaultEntry>& old = _threads;
    const bool sameRows =
        old.size() == threads.size() &&
        std::equal(old.cbegin(), old.cend(), threads.cbegin(),
                   [](const VaultEntry& a, const VaultEntry& b) { return a.id == b.id; });
    if (!sameRows) {
        const bool countChanges = old.size() != threads.size();
        beginResetModel();
        _threads = threads;
        _subtitles.clear();
        for (const VaultEntry& thread : _threads) {
            _subtitles.append(subtitle(thread));
        }
        _highlightedId = highlightedId;
        endResetModel();
        if (countChanges) {
            Q_EMIT countChanged();
        }
        return;
    }
    const QString oldHighlighted = _highlightedId;
    const QList<VaultEntry> before = _threads;
    _threads = threads;
    _highlightedId = highlightedId;
    for (qsizetype row = 0; row < _threads.size(); ++row) {
        const bool contentChanged = !(before[row] == _threads[row]);
        if (contentChanged) {
            _subtitles[row] = subtitle(_threads[row]);
        }
        const QString& id = _threads[row].id;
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
