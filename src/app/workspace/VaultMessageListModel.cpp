#include "app/workspace/VaultMessageListModel.h"

#include "app/workspace/EntryMessageText.h"

#include <QVariantMap>

#include <algorithm>

namespace nimbral {

VaultMessageListModel::VaultMessageListModel(QObject* parent) : QAbstractListModel(parent) {}

int VaultMessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant VaultMessageListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return QVariant();
    }
    const VaultEntry& entry = _entries[index.row()];
    switch (role) {
        case EntryIdRole:
            return entry.id;
        case LinesRole:
            return _entryMessageLines(entry);
        case TimeTextRole:
            return _formatMessageTime(entry.updatedAt);
        case StartsDayRole:
            return startsDay(index.row());
        case DayTextRole:
            return _formatMessageDate(entry.updatedAt);
        case AttachmentsRole: {
            QVariantList attachments;
            for (const VaultAttachment& attachment : entry.attachments) {
                attachments.append(QVariantMap{
                    {QStringLiteral("id"), attachment.id},
                    {QStringLiteral("name"), attachment.name},
                    {QStringLiteral("size"), attachment.size},
                    {QStringLiteral("sizeText"), _formatFileSize(attachment.size)},
                });
            }
            return attachments;
        }
        default:
            return QVariant();
    }
}

QHash<int, QByteArray> VaultMessageListModel::roleNames() const {
    return {
        {EntryIdRole, "entryId"},     {LinesRole, "lines"},     {TimeTextRole, "timeText"},
        {StartsDayRole, "startsDay"}, {DayTextRole, "dayText"}, {AttachmentsRole, "attachments"},
    };
}

bool VaultMessageListModel::startsDay(qsizetype row) const {
    return row == 0 || !_sameCalendarDay(_entries[row - 1].updatedAt, _entries[row].updatedAt);
}

void VaultMessageListModel::setEntries(const QList<VaultEntry>& entries) {
    if (entries.isSharedWith(_entries) && entries.size() == _entries.size()) {
        return;
    }
    // Compared through a const reference: a non-const access would copy the shared list.
    const QList<VaultEntry>& old = _entries;
    const qsizetype oldSize = old.size();
    const qsizetype newSize = entries.size();
    // The rows both lists start and end with (by id) stay; the middle is replaced.
    qsizetype prefix = 0;
    while (prefix < oldSize && prefix < newSize && old[prefix].id == entries[prefix].id) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < oldSize - prefix && suffix < newSize - prefix &&
           old[oldSize - 1 - suffix].id == entries[newSize - 1 - suffix].id) {
        ++suffix;
    }
    const qsizetype oldMiddle = oldSize - prefix - suffix;
    const qsizetype newMiddle = newSize - prefix - suffix;

    // Kept rows whose content changed, by their index in the new list.
    QList<qsizetype> changed;
    for (qsizetype i = 0; i < prefix; ++i) {
        if (!(old[i] == entries[i])) {
            changed.append(i);
        }
    }
    for (qsizetype i = 0; i < suffix; ++i) {
        if (!(old[oldSize - 1 - i] == entries[newSize - 1 - i])) {
            changed.append(newSize - 1 - i);
        }
    }

    if (oldMiddle > 0) {
        beginRemoveRows(QModelIndex(), static_cast<int>(prefix),
                        static_cast<int>(prefix + oldMiddle - 1));
        _entries.remove(prefix, oldMiddle);
        endRemoveRows();
    }
    if (newMiddle > 0) {
        beginInsertRows(QModelIndex(), static_cast<int>(prefix),
                        static_cast<int>(prefix + newMiddle - 1));
        _entries.insert(prefix, newMiddle, VaultEntry());
        std::copy(entries.cbegin() + prefix, entries.cbegin() + prefix + newMiddle,
                  _entries.begin() + prefix);
        endInsertRows();
    }
    // Take the new list itself, so that the next call can tell it apart by identity.
    _entries = entries;
    for (const qsizetype row : changed) {
        const QModelIndex index = this->index(static_cast<int>(row));
        Q_EMIT dataChanged(index, index);
        // A changed time may move the day boundary below the row.
        if (row + 1 < newSize) {
            const QModelIndex below = this->index(static_cast<int>(row + 1));
            Q_EMIT dataChanged(below, below, {StartsDayRole});
        }
    }
    // The row after the replaced middle may start or stop starting a day.
    if ((oldMiddle > 0 || newMiddle > 0) && prefix + newMiddle < newSize) {
        const QModelIndex next = index(static_cast<int>(prefix + newMiddle));
        Q_EMIT dataChanged(next, next, {StartsDayRole});
    }
    if (oldSize != newSize) {
        Q_EMIT countChanged();
    }
}

}  // namespace nimbral
