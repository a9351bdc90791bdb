// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/models/VaultAttachment.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QList>

namespace nimbral {

// The composer's chips: one row per pending attachment, in list order.
class PendingAttachmentListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the workspace")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        AttachmentIdRole = Qt::UserRole + 1,
        NameRole,
        // _formatFileSize of the size, "1,5 МБ".
        SizeTextRole,
        // What the chip shows: name + " · " + size text.
        LabelRole,
    };
    Q_ENUM(Role)

    explicit PendingAttachmentListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(_attachments.size()); }
    void setAttachments(const QList<VaultAttachment>& attachments);

Q_SIGNALS:
    void countChanged();

private:
    QList<VaultAttachment> _attachments;
};

}  // namespace nimbral
