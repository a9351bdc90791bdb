// The workspace's attachments: files taken into the pending list (open dialog or drop), chips
// removed, and attachments written back to disk. Reading, encoding, decoding and writing run off
// the UI thread (the file reads and writes on Qt's thread pool, the codec on the vault worker);
// the flows await them one step after another and check after each step that the workspace is
// still there.

#include "app/workspace/AttachmentMessages.h"
#include "app/workspace/VaultWorkspace.h"
#include "app/workspace/VaultWorkspaceBackend.h"
#include "core/files/AtomicFileWriter.h"
#include "core/files/FileNames.h"

#include <QPointer>

namespace nimbral {

namespace {

// Drops the handle, not the work: a QCoro task starts at the call and runs on after its Task
// object is gone. An exception would have no one to receive it, so the flows launched here catch
// their own.
void launch(QCoro::Task<> task) {
    Q_UNUSED(task);
}

QString message(const char16_t* text) {
    return QString::fromUtf16(text);
}

}  // namespace

// Counts one running file job; the progress shows once a job has run for the progress delay and
// goes when the last one ends.
class VaultWorkspace::FileWork {
public:
    // Only the step from 0 to 1 starts the delay timer. With two overlapping jobs the count goes
    // 1, 2, 1, 0, and the progress is hidden at the last step alone.
    explicit FileWork(VaultWorkspace& workspace) : _workspace(&workspace) {
        if (workspace._fileJobs++ == 0) {
            workspace._fileProgressTimer.start();
        }
    }
    ~FileWork() {
        // The QPointer is tested first because this object lives in a coroutine frame and can
        // outlast the workspace; the counter is then gone with it.
        if (_workspace && --_workspace->_fileJobs == 0) {
            _workspace->_fileProgressTimer.stop();
            _workspace->setFileProgressVisible(false);
        }
    }
    // A copy would lower the counter a second time for a single increment.
    FileWork(const FileWork&) = delete;
    FileWork& operator=(const FileWork&) = delete;

private:
    QPointer<VaultWorkspace> _workspace;
};

void VaultWorkspace::setFileProgressVisible(bool visible) {
    if (visible == _fileProgressVisible) {
        return;
    }
    _fileProgressVisible = visible;
    Q_EMIT fileProgressVisibleChanged();
}

void VaultWorkspace::attachFile() {
    launch(_attachFile());
}

void VaultWorkspace::attachDroppedFiles(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls) {
        // Anything but a local file keeps its text, fails to read and is reported by its name.
        paths.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
    }
    launch(_attachDroppedFiles(std::move(paths)));
}

// Returns right after the removal, since that call replaces the list being walked. An unknown id
// does nothing.
void VaultWorkspace::removePendingAttachment(const QString& attachmentId) {
    for (const VaultAttachment& attachment : std::as_const(_pendingAttachments)) {
        if (attachment.id == attachmentId) {
            _removePendingAttachment(attachment);
            return;
        }
    }
}

void VaultWorkspace::saveAttachment(const QString& entryId, const QString& attachmentId) {
    if (std::optional<VaultEntry> entry = findEntry(entryId)) {
        for (const VaultAttachment& attachment : std::as_const(entry->attachments)) {
            if (attachment.id == attachmentId) {
                // The coroutine takes the attachment by value: entry is a local copy that is gone
                // while the flow still waits.
                launch(_saveAttachment(attachment));
                return;
            }
        }
    }
}

// Gives true only when the attachment joined the pending list. A file of exactly
// maxAttachmentBytes is accepted; a larger one shows its message and gives false. A failed
// encoding is thrown to the caller, which picks the message.
QCoro::Task<bool> VaultWorkspace::_addPendingAttachment(QString name, FileContent content) {
    if (content.size > maxAttachmentBytes) {
        _showSnack(message(attachmentmessages::tooLarge));
        co_return false;
    }
    QPointer<VaultWorkspace> self(this);
    FileWork work(*this);
    VaultWorkspaceBackend& backend = _services.backend;
    // Read before the bytes are moved away below, and it is the size of the raw file, not of the
    // longer Base64 text.
    const qint64 size = content.bytes.size();
    // The bytes move on: the codec wipes them once the Base64 text is made.
    QCoro::Task<QByteArray> encode = backend.encodeAttachmentData(std::move(content.bytes));
    QByteArray base64Data = co_await std::move(encode);
    if (!self || _ended) {
        co_return false;
    }
    const Timestamp now = _services.now();
    const QString trimmed = name.trimmed();
    // The list is copied only after the await, so files added or removed during the encoding are
    // kept as they are now.
    QList<VaultAttachment> pending = _pendingAttachments;
    // The id joins the time in microseconds and the list's length before the append: with two
    // files pending at 1700000000000000 it is "attachment-1700000000000000-2". A name of blanks
    // only becomes "file".
    pending.append(VaultAttachment{
        .id = QStringLiteral("attachment-%1-%2")
                  .arg(now.microsecondsSinceEpoch())
                  .arg(_pendingAttachments.size()),
        .name = trimmed.isEmpty() ? QStringLiteral("file") : trimmed,
        .size = size,
        .base64Data = std::move(base64Data),
        .createdAt = now,
    });
    setPendingAttachments(pending);
    co_return true;
}

void VaultWorkspace::_removePendingAttachment(const VaultAttachment& attachment) {
    QList<VaultAttachment> pending = _pendingAttachments;
    pending.removeIf([&](const VaultAttachment& a) { return a.id == attachment.id; });
    // Equal sizes mean that no id matched, and the list is not set again.
    if (pending.size() != _pendingAttachments.size()) {
        setPendingAttachments(pending);
    }
}

QCoro::Task<> VaultWorkspace::_attachFile() {
    QPointer<VaultWorkspace> self(this);
    FilePlatform& files = _services.files;
    try {
        QCoro::Task<std::optional<PickedFile>> pick = files.pickFile();
        std::optional<PickedFile> picked = co_await std::move(pick);
        // An empty result, with no file picked, ends the flow without a message.
        if (!self || !picked || _ended) {
            co_return;
        }
        QCoro::Task<> add = _addAttachmentFromPlatformFile(std::move(*picked));
        co_await std::move(add);
    } catch (...) {
        if (self) {
            _showSnack(message(attachmentmessages::attachFailed));
        }
    }
}

QCoro::Task<> VaultWorkspace::_addAttachmentFromPlatformFile(PickedFile file) {
    QPointer<VaultWorkspace> self(this);
    FilePlatform& files = _services.files;
    std::optional<FileContent> content;
    {
        // The block ends this job before the encoding starts its own, so with no other job running
        // the progress delay begins anew for each step.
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
        _showSnack(message(attachmentmessages::readFailed));
        co_return;
    }
    // The result is not needed, as an oversized file has already been reported. An encoding
    // failure passes through to _attachFile and its general message.
    QCoro::Task<bool> add = _addPendingAttachment(file.name, std::move(*content));
    co_await std::move(add);
}

// Takes the files one at a time, and one failure does not stop the rest. Of three files, one
// unreadable and one too large, the count ends at 1 and each of the other two has its own message.
QCoro::Task<> VaultWorkspace::_attachDroppedFiles(QStringList paths) {
    QPointer<VaultWorkspace> self(this);
    int count = 0;
    for (const QString& path : std::as_const(paths)) {
        // Checked before each file, since the workspace may have gone during the previous one;
        // paths is the coroutine's own copy.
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
                _showSnack(message(attachmentmessages::dropItemFailedPrefix) +
                           files::fileNameOfPath(path) + QLatin1Char('.'));
            }
        }
    }
    if (self && count > 0) {
        _showSnack(message(attachmentmessages::attachedCountPrefix) + QString::number(count) +
                   QLatin1Char('.'));
    }
}

// Catches nothing itself: a failed read or encoding reaches the loop in _attachDroppedFiles, which
// names the file. Past the read, content is therefore set.
QCoro::Task<bool> VaultWorkspace::_addAttachmentFromDropItem(QString path) {
    QPointer<VaultWorkspace> self(this);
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

QCoro::Task<> VaultWorkspace::_saveAttachment(VaultAttachment attachment) {
    QPointer<VaultWorkspace> self(this);
    VaultWorkspaceBackend& backend = _services.backend;
    FilePlatform& files = _services.files;
    try {
        // Refused before anything else: a vault moves between devices, and such a name cannot be
        // saved everywhere.
        if (files::hasForbiddenFileNameCharacter(attachment.name)) {
            throw FileAccessException("forbidden character in the file name");
        }
        QByteArray bytes;
        {
            // Decoding comes before the dialog, so damaged data fails before a place is chosen,
            // and the block ends the job so that no progress runs while the dialog is open.
            FileWork work(*this);
            QCoro::Task<QByteArray> decode = backend.decodeAttachmentData(attachment.base64Data);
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
            _showSnack(message(attachmentmessages::saved));
        }
    } catch (...) {
        // The failure may arrive after the workspace is gone, when there is nowhere to show it.
        if (self) {
            _showSnack(message(attachmentmessages::saveFailed));
        }
    }
}

}  // namespace nimbral
