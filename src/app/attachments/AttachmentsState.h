// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/attachments/FilePlatform.h"
#include "app/attachments/PendingAttachmentListModel.h"
#include "core/models/Clock.h"
#include "core/models/VaultAttachment.h"

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace nimbral {

class AttachmentCodec;

// What the attachment flows are given by the state that owns them. Everything outlives them.
struct AttachmentServices {
    AttachmentCodec& codec;
    FilePlatform& files = unavailableFilePlatform();
    Clock now = localClock();
    // Shows a message in the workspace's snack bar.
    std::function<void(const QString&)> showSnack;
    // A saved entry's attachment, for the tiles' downloads; no value when there is none.
    std::function<std::optional<VaultAttachment>(const QString& entryId,
                                                 const QString& attachmentId)>
        findAttachment;
    // How long a file job runs before its progress shows.
    std::chrono::milliseconds progressDelay{300};
};

// The files of the next message and the files of saved ones: files taken into the pending list
// (open dialog or drop), chips removed, and attachments written back to disk. Reading, encoding,
// decoding and writing run off the UI thread (the file reads and writes on Qt's thread pool, the
// codec on the vault worker); the flows await them one step after another and check after each
// step that this state is still there and not ended.
class AttachmentsState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the workspace")
    Q_PROPERTY(nimbral::PendingAttachmentListModel* pendingModel READ pendingModel CONSTANT)
    Q_PROPERTY(bool progressVisible READ progressVisible NOTIFY progressVisibleChanged)

public:
    // The largest file taken into the vault, in bytes (100 MiB).
    static constexpr qint64 maxAttachmentBytes = kMaxAttachmentBytes;

    explicit AttachmentsState(AttachmentServices services, QObject* parent = nullptr);

    // Nothing more is added or shown from here; reads and writes already running complete.
    void end() { _ended = true; }

    const QList<VaultAttachment>& pending() const { return _pending; }
    void setPending(const QList<VaultAttachment>& attachments);
    PendingAttachmentListModel* pendingModel() { return &_pendingModel; }
    // True while a file has been read, encoded, decoded or written for longer than a moment.
    bool progressVisible() const { return _progressVisible; }

    Q_INVOKABLE void attachFile();
    // The drop target's items: file URLs in drop order.
    Q_INVOKABLE void attachDroppedFiles(const QList<QUrl>& urls);
    Q_INVOKABLE void removePendingAttachment(const QString& attachmentId);
    Q_INVOKABLE void saveAttachment(const QString& entryId, const QString& attachmentId);

    // Appends the file as a pending attachment, unless it is over the limit (which shows its
    // message and gives false). Throws when its bytes cannot be encoded.
    QCoro::Task<bool> _addPendingAttachment(QString name, FileContent content);
    void _removePendingAttachment(const VaultAttachment& attachment);
    // The attach button's flow; shows its own failures.
    QCoro::Task<> _attachFile();
    QCoro::Task<> _addAttachmentFromPlatformFile(PickedFile file);
    // Every path in order, each one after the other; shows its own failures and the summary.
    QCoro::Task<> _attachDroppedFiles(QStringList paths);
    // Gives whether the file was appended; throws when it cannot be read or encoded.
    QCoro::Task<bool> _addAttachmentFromDropItem(QString path);
    // The tile's download; shows its own failures.
    QCoro::Task<> _saveAttachment(VaultAttachment attachment);

Q_SIGNALS:
    void pendingChanged();
    void progressVisibleChanged();

private:
    // Counts a running file job for the progress bar while it lives.
    class FileWork;
    void setProgressVisible(bool visible);
    void showSnack(const QString& text);

    AttachmentServices _services;
    bool _ended = false;
    QList<VaultAttachment> _pending;
    PendingAttachmentListModel _pendingModel;
    int _fileJobs = 0;
    bool _progressVisible = false;
    // Shows the progress once a file job has run this long; a child named "fileProgressTimer".
    QTimer _progressTimer{this};
};

}  // namespace nimbral
