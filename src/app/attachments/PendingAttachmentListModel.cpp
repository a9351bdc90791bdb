// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/attachments/PendingAttachmentListModel.h"

#include "app/workspace/EntryMessageText.h"

#include <algorithm>

namespace nimbral {

PendingAttachmentListModel::PendingAttachmentListModel(QObject* parent)
    : QAbstractListModel(parent) {}

int PendingAttachmentListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant PendingAttachmentListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return QVariant();
    }
    const VaultAttachment& attachment = _attachments[index.row()];
    switch (role) {
        case AttachmentIdRole:
            return attachment.id;
        case NameRole:
            return attachment.name;
        case SizeTextRole:
            return _formatFileSize(attachment.size);
        case LabelRole:
            return attachment.name + QStringLiteral(" · ") + _formatFileSize(attachment.size);
        default:
            return QVariant();
    }
}

QHash<int, QByteArray> PendingAttachmentListModel::roleNames() const {
    return {{AttachmentIdRole, "attachmentId"},
            {NameRole, "name"},
            {SizeTextRole, "sizeText"},
            {LabelRole, "label"}};
}

void PendingAttachmentListModel::setAttachments(const QList<VaultAttachment>& attachments) {
    // Appends and removals are told as such, so that the other chips stay in place.
    const QList<VaultAttachment>& old = _attachments;
    qsizetype common = 0;
    while (common < old.size() && common < attachments.size() &&
           old[common].id == attachments[common].id) {
        ++common;
    }
    if (common == old.size() && attachments.size() > common) {
        beginInsertRows(QModelIndex(), static_cast<int>(common),
                        static_cast<int>(attachments.size() - 1));
        _attachments = attachments;
        endInsertRows();
    } else if (old.size() == attachments.size() + 1 &&
               std::equal(attachments.cbegin() + common, attachments.cend(),
                          old.cbegin() + common + 1,
                          [](const VaultAttachment& a, const VaultAttachment& b) {
                              return a.id == b.id;
                          })) {
        beginRemoveRows(QModelIndex(), static_cast<int>(common), static_cast<int>(common));
        _attachments = attachments;
        endRemoveRows();
    } else if (common != old.size() || common != attachments.size()) {
        beginResetModel();
        _attachments = attachments;
        endResetModel();
    } else {
        _attachments = attachments;
        return;
    }
    Q_EMIT countChanged();
}

}  // namespace nimbral
