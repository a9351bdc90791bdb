// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/workspace/VaultMessageListModel.h"

#include "app/workspace/EntryMessageText.h"
#include "app/workspace/SecretLine.h"
#include "core/secrets/Otpauth.h"

#include <QVariantMap>

#include <numeric>

namespace nimbral {

namespace {

// What a line shows while its secret is hidden; none for a line without a secret. A one-time code
// key is a secret whatever its label: its code is shown, its key never unless asked for.
std::optional<QString> maskOf(const std::optional<LabeledLine>& parts, bool oneTimeCode) {
    if (parts && (oneTimeCode || isSecretLabel(parts->label))) {
        return maskedLine(*parts);
    }
    if (oneTimeCode) {
        return QString::fromUtf16(secretMask);
    }
    return std::nullopt;
}

}  // namespace

VaultMessageListModel::VaultMessageListModel(QObject* parent) : QAbstractListModel(parent) {}

int VaultMessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant VaultMessageListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return QVariant();
    }
    const VaultEntry& entry = entryAt(index.row());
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
        case LineItemsRole:
            return lineItems(entry);
        default:
            return QVariant();
    }
}

QVariantList VaultMessageListModel::lineItems(const VaultEntry& entry) const {
    const QStringList lines = _entryMessageLines(entry);
    QVariantList items;
    items.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& text = lines[i];
        const std::optional<LabeledLine> parts = splitLabeledLine(text);
        const bool oneTimeCode = oneTimeCodeOfLine(text).has_value();
        const std::optional<QString> mask = maskOf(parts, oneTimeCode);
        const bool secret = mask.has_value();
        const bool revealed =
            secret && _revealed.contains(RevealedLine{entry.id, static_cast<int>(i), text});
        items.append(QVariantMap{
            {QStringLiteral("text"), text},
            {QStringLiteral("label"), parts ? parts->label : QString()},
            {QStringLiteral("value"), parts ? parts->value : QString()},
            {QStringLiteral("labeled"), parts.has_value()},
            {QStringLiteral("secret"), secret},
            {QStringLiteral("revealed"), revealed},
            {QStringLiteral("shownText"), secret && !revealed ? *mask : text},
            {QStringLiteral("copyText"), parts ? parts->value : text},
            {QStringLiteral("oneTimeCode"), oneTimeCode},
        });
    }
    return items;
}

void VaultMessageListModel::setLineRevealed(int row, int line, bool revealed) {
    if (row < 0 || row >= count()) {
        return;
    }
    const VaultEntry& entry = entryAt(row);
    const QStringList lines = _entryMessageLines(entry);
    if (line < 0 || line >= lines.size()) {
        return;
    }
    const QString& text = lines[line];
    if (!maskOf(splitLabeledLine(text), oneTimeCodeOfLine(text).has_value())) {
        return;
    }
    const RevealedLine key{entry.id, line, lines[line]};
    if (!revealed) {
        hideLine(key);
        return;
    }
    QTimer*& timer = _revealed[key];
    const bool wasShown = timer != nullptr;
    if (!wasShown) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, key] { hideLine(key); });
    }
    timer->start(_revealDuration);
    if (!wasShown) {
        lineItemsChanged(key.entryId);
    }
}

void VaultMessageListModel::hideLine(const RevealedLine& key) {
    QTimer* timer = _revealed.take(key);
    if (timer == nullptr) {
        return;
    }
    // It may be the timer whose timeout runs this.
    timer->stop();
    timer->deleteLater();
    lineItemsChanged(key.entryId);
}

void VaultMessageListModel::hideSecrets() {
    const QList<RevealedLine> shown = _revealed.keys();
    for (const RevealedLine& key : shown) {
        hideLine(key);
    }
}

void VaultMessageListModel::lineItemsChanged(const QString& entryId) {
    for (int row = 0; row < count(); ++row) {
        if (entryAt(row).id == entryId) {
            const QModelIndex changed = index(row);
            Q_EMIT dataChanged(changed, changed, {LineItemsRole});
        }
    }
}

QHash<int, QByteArray> VaultMessageListModel::roleNames() const {
    return {
        {EntryIdRole, "entryId"},     {LinesRole, "lines"},     {TimeTextRole, "timeText"},
        {StartsDayRole, "startsDay"}, {DayTextRole, "dayText"}, {AttachmentsRole, "attachments"},
        {LineItemsRole, "lineItems"},
    };
}

const VaultEntry& VaultMessageListModel::entryAt(qsizetype row) const {
    const qsizetype position = _rows[row < _hiddenAt ? row : row + _hidden];
    return _before && position == _beforeAt ? *_before : _entries[position];
}

QList<VaultEntry> VaultMessageListModel::entries() const {
    QList<VaultEntry> shown;
    shown.reserve(count());
    for (qsizetype row = 0; row < count(); ++row) {
        shown.append(entryAt(row));
    }
    return shown;
}

bool VaultMessageListModel::startsDay(qsizetype row) const {
    return row == 0 || !_sameCalendarDay(entryAt(row - 1).updatedAt, entryAt(row).updatedAt);
}

bool VaultMessageListModel::sameRow(const VaultEntry& a, const VaultEntry& b) {
    if (a.id != b.id || a.updatedAt != b.updatedAt) {
        return false;
    }
    if (a.space != b.space || a.title != b.title || a.website != b.website ||
        a.username != b.username || a.password != b.password || a.notes != b.notes ||
        a.customFields != b.customFields || a.attachments.size() != b.attachments.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.attachments.size(); ++i) {
        const VaultAttachment& x = a.attachments[i];
        const VaultAttachment& y = b.attachments[i];
        if (x.id != y.id || x.name != y.name || x.size != y.size || x.createdAt != y.createdAt) {
            return false;
        }
    }
    return true;
}

void VaultMessageListModel::setEntries(const QList<VaultEntry>& entries) {
    QList<qsizetype> rows(entries.size());
    std::iota(rows.begin(), rows.end(), qsizetype(0));
    setRows(entries, rows);
}

void VaultMessageListModel::setRows(const QList<VaultEntry>& entries,
                                    const QList<qsizetype>& rows) {
    const bool sameList = entries.isSharedWith(_entries) && entries.size() == _entries.size();
    if (sameList && rows == _rows) {
        return;
    }
    // The old rows stay readable until the new ones are taken (shared, not copied; only ever read
    // as const, which keeps them shared).
    const QList<VaultEntry> oldEntries = _entries;
    const QList<qsizetype> oldRows = _rows;
    if (sameList) {
        // In the same list, the same position is the same entry, and none can have changed.
        applyRows(
            entries, rows, oldRows.size(),
            [&](qsizetype oldRow, qsizetype newRow) { return oldRows[oldRow] == rows[newRow]; },
            [](qsizetype, qsizetype) { return false; });
        return;
    }
    const auto oldEntry = [&](qsizetype row) -> const VaultEntry& {
        return oldEntries[oldRows[row]];
    };
    const auto newEntry = [&](qsizetype row) -> const VaultEntry& { return entries[rows[row]]; };
    applyRows(
        entries, rows, oldRows.size(),
        [&](qsizetype oldRow, qsizetype newRow) {
            return oldEntry(oldRow).id == newEntry(newRow).id;
        },
        [&](qsizetype oldRow, qsizetype newRow) {
            return !sameRow(oldEntry(oldRow), newEntry(newRow));
        });
}

void VaultMessageListModel::setRowsAfter(Change change, const QList<VaultEntry>& entries,
                                         const QList<qsizetype>& rows) {
    QList<qsizetype> oldRows = _rows;
    _before = std::move(change.before);
    _beforeAt = change.removed ? -1 : change.position;
    if (change.removed) {
        // The old rows as positions of the new list: those after the removed entry moved up one.
        // The removed entry's row matches no new row, so it is among the rows removed first.
        for (qsizetype& position : oldRows) {
            position = position == change.position  ? -1
                       : position > change.position ? position - 1
                                                    : position;
        }
    }
    // Taken at once: until the new rows are, the old rows read the same entries from the new list
    // as from the old, the changed one from _before.
    _entries = entries;
    _rows = oldRows;
    // Read as const, so that the rows stay shared with _rows instead of being copied.
    const QList<qsizetype>& old = oldRows;
    applyRows(
        entries, rows, old.size(),
        [&](qsizetype oldRow, qsizetype newRow) { return old[oldRow] == rows[newRow]; },
        [&](qsizetype, qsizetype newRow) {
            return !change.removed && rows[newRow] == change.position;
        });
}

template <typename SameKey, typename Changed>
void VaultMessageListModel::applyRows(const QList<VaultEntry>& entries,
                                      const QList<qsizetype>& rows, qsizetype oldSize,
                                      SameKey sameKey, Changed changed) {
    const qsizetype newSize = rows.size();
    // The rows both lists start and end with stay; the middle is replaced.
    qsizetype prefix = 0;
    while (prefix < oldSize && prefix < newSize && sameKey(prefix, prefix)) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < oldSize - prefix && suffix < newSize - prefix &&
           sameKey(oldSize - 1 - suffix, newSize - 1 - suffix)) {
        ++suffix;
    }
    const qsizetype oldMiddle = oldSize - prefix - suffix;
    const qsizetype newMiddle = newSize - prefix - suffix;

    // Kept rows whose content changed, by their index in the new list.
    QList<qsizetype> changedRows;
    for (qsizetype i = 0; i < prefix; ++i) {
        if (changed(i, i)) {
            changedRows.append(i);
        }
    }
    for (qsizetype i = 0; i < suffix; ++i) {
        if (changed(oldSize - 1 - i, newSize - 1 - i)) {
            changedRows.append(newSize - 1 - i);
        }
    }

    if (oldMiddle > 0) {
        beginRemoveRows(QModelIndex(), static_cast<int>(prefix),
                        static_cast<int>(prefix + oldMiddle - 1));
        _hiddenAt = prefix;
        _hidden = oldMiddle;
        endRemoveRows();
    }
    if (newMiddle > 0) {
        beginInsertRows(QModelIndex(), static_cast<int>(prefix),
                        static_cast<int>(prefix + newMiddle - 1));
        _entries = entries;
        _rows = rows;
        _hidden = 0;
        _before.reset();
        endInsertRows();
    }
    // Take the new list itself, so that the next call can tell it apart by identity.
    _entries = entries;
    _rows = rows;
    _hidden = 0;
    _before.reset();
    for (const qsizetype row : changedRows) {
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
