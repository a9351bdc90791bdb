// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/attachments/AttachmentsState.h"

#include "app/attachments/AttachmentCodec.h"
#include "app/attachments/AttachmentMessages.h"
#include "app/common/DetachedTask.h"
#include "core/files/AtomicFileWriter.h"
#include "core/files/FileNames.h"

#include <QPointer>

namespace nimbral {

namespace {

QString message(const char16_t* text) {
    return QString::fromUtf16(text);
}

}  // namespace

// Counts one running file job; the progress shows once a job has run for the progress delay and
// goes when the last one ends.
class AttachmentsState::FileWork {
public:
    explicit FileWork(AttachmentsState& state) : _state(&state) {
        if (state._fileJobs++ == 0) {
            state._progressTimer.start();
        }
    }
    ~FileWork() {
        if (_state && --_state->_fileJobs == 0) {
            _state->_progressTimer.stop();
            _state->setProgressVisible(false);
        }
    }
    FileWork(const FileWork&) = delete;
    FileWork& operator=(const FileWork&) = delete;

private:
    QPointer<AttachmentsState> _state;
};

AttachmentsState::AttachmentsState(AttachmentServices services, QObject* parent)
    : QObject(parent), _services(std::move(services)) {
    _progressTimer.setSingleShot(true);
    _progressTimer.setObjectName(QStringLiteral("fileProgressTimer"));
    _progressTimer.setInterval(_services.progressDelay);
    connect(&_progressTimer, &QTimer::timeout, this, [this] { setProgressVisible(_fileJobs > 0); });
}

void AttachmentsState::setPending(const QList<VaultAttachment>& attachments) {
    _pending = attachments;
    _pendingModel.setAttachments(_pending);
    Q_EMIT pendingChanged();
}

void AttachmentsState::setProgressVisible(bool visible) {
    if (visible == _progressVisible) {
        return;
    }
    _progressVisible = visible;
    Q_EMIT progressVisibleChanged();
}

void AttachmentsState::showSnack(const QString& text) {
    if (!_ended && _services.showSnack) {
        _services.showSnack(text);
    }
}

void AttachmentsState::attachFile() {
    detach(_attachFile());
}

void AttachmentsState::attachDroppedFiles(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls) {
        // Anything but a local file keeps its text, fails to read and is reported by its name.
        paths.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
    }
    detach(_attachDroppedFiles(std::move(paths)));
}

void AttachmentsState::removePendingAttachment(const QString& attachmentId) {
    for (const VaultAttachment& attachment : std::as_const(_pending)) {
        if (attachment.id == attachmentId) {
            _removePendingAttachment(attachment);
            return;
        }
    }
}

void AttachmentsState::saveAttachment(const QString& entryId, const QString& attachmentId) {
    if (!_services.findAttachment) {
        return;
    }
    if (std::optional<VaultAttachment> attachment =
            _services.findAttachment(entryId, attachmentId)) {
        detach(_saveAttachment(std::move(*attachment)));
    }
}

QCoro::Task<bool> AttachmentsState::_addPendingAttachment(QString name, FileContent content) {
    if (content.size > maxAttachmentBytes) {
        showSnack(message(attachmentmessages::tooLarge));
        co_return false;
    }
    QPointer<AttachmentsState> self(this);
    FileWork work(*this);
    AttachmentCodec& codec = _services.codec;
    const qint64 size = content.bytes.size();
    // The bytes move on: the codec wipes them once the Base64 text is made.
    QCoro::Task<QByteArray> encode = codec.encodeAttachmentData(std::move(content.bytes));
    QByteArray base64Data = co_await std::move(encode);
    if (!self || _ended) {
        co_return false;
    }
    const Timestamp now = _services.now();
    const QString trimmed = name.trimmed();
    QList<VaultAttachment> pending = _pending;
    pending.append(VaultAttachment{
        .id = QStringLiteral("attachment-%1-%2")
                  .arg(now.microsecondsSinceEpoch())
                  .arg(_pending.size()),
        .name = trimmed.isEmpty() ? QStringLiteral("file") : trimmed,
        .size = size,
        .base64Data = std::move(base64Data),
        .createdAt = now,
    });
    setPending(pending);
    co_return true;
}

void AttachmentsState::_removePendingAttachment(const VaultAttachment& attachment) {
    QList<VaultAttachment> pending = _pending;
    pending.removeIf([&](const VaultAttachment& a) { return a.id == attachment.id; });
    if (pending.size() != _pending.size()) {
        setPending(pending);
    }
}

QCoro::Task<> AttachmentsState::_attachFile() {
    QPointer<AttachmentsState> self(this);
    FilePlatform& files = _services.files;
    try {
        QCoro::Task<std::optional<PickedFile>> pick = files.pickFile();
        std::optional<PickedFile> picked = co_await std::move(pick);
        if (!self || !picked || _ended) {
            co_return;
        }
        QCoro::Task<> add = _addAttachmentFromPlatformFile(std::move(*picked));
        co_await std::move(add);
    } catch (...) {
        if (self) {
            showSnack(message(attachmentmessages::attachFailed));
        }
    }
}

QCoro::Task<> AttachmentsState::_addAttachmentFromPlatformFile(PickedFile file) {
    QPointer<AttachmentsState> self(this);
    FilePlatform& files = _services.files;
    std::optional<FileContent> content;
    {
        FileWork work(*this);
        try {
            QCoro::Task<FileContent> read = files.readFile(file.path, maxAttachmentBytes);
            content = co_await std::move(read);
        } catch (...) {
            // No bytes for the picked file: its own message below.
        }
    }
    if (!self || _ended) {
        co_return;
    }
    if (!content) {
        showSnack(message(attachmentmessages::readFailed));
        co_return;
    }
    QCoro::Task<bool> add = _addPendingAttachment(file.name, std::move(*content));
    co_await std::move(add);
}

QCoro::Task<> AttachmentsState::_attachDroppedFiles(QStringList paths) {
    QPointer<AttachmentsState> self(this);
    int count = 0;
    for (const QString& path : std::as_const(paths)) {
        if (!self || _ended) {
            co_return;
        }
        try {
            QCoro::Task<bool> add = _addAttachmentFromDropItem(path);
            if (co_await std::move(add)) {
                ++count;
            }
        } catch (...) {
            if (self) {
                showSnack(message(attachmentmessages::dropItemFailedPrefix) +
                          files::fileNameOfPath(path) + QLatin1Char('.'));
            }
        }
    }
    if (self && count > 0) {
        showSnack(message(attachmentmessages::attachedCountPrefix) + QString::number(count) +
                  QLatin1Char('.'));
    }
}

QCoro::Task<bool> AttachmentsState::_addAttachmentFromDropItem(QString path) {
    QPointer<AttachmentsState> self(this);
    FilePlatform& files = _services.files;
    std::optional<FileContent> content;
    {
        FileWork work(*this);
        QCoro::Task<FileContent> read = files.readFile(path, maxAttachmentBytes);
        content = co_await std::move(read);
    }
    if (!self || _ended) {
        co_return false;
    }
    QCoro::Task<bool> add = _addPendingAttachment(files::fileNameOfPath(path), std::move(*content));
    co_return co_await std::move(add);
}

QCoro::Task<> AttachmentsState::_saveAttachment(VaultAttachment attachment) {
    QPointer<AttachmentsState> self(this);
    AttachmentCodec& codec = _services.codec;
    FilePlatform& files = _services.files;
    try {
        // Refused before anything else: a vault moves between devices, and such a name cannot be
        // saved everywhere.
        if (files::hasForbiddenFileNameCharacter(attachment.name)) {
            throw FileAccessException("forbidden character in the file name");
        }
        QByteArray bytes;
        {
            FileWork work(*this);
            QCoro::Task<QByteArray> decode = codec.decodeAttachmentData(attachment.base64Data);
            bytes = co_await std::move(decode);
        }
        if (!self || _ended) {
            co_return;
        }
        QCoro::Task<std::optional<QString>> choose =
            files.chooseSaveLocation(message(attachmentmessages::saveDialogTitle), attachment.name);
        const std::optional<QString> path = co_await std::move(choose);
        if (!self || !path || _ended) {
            co_return;
        }
        {
            FileWork work(*this);
            QCoro::Task<> write = files.writeFile(*path, std::move(bytes));
            co_await std::move(write);
        }
        if (self) {
            showSnack(message(attachmentmessages::saved));
        }
    } catch (...) {
        if (self) {
            showSnack(message(attachmentmessages::saveFailed));
        }
    }
}

}  // namespace nimbral
