// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/files/LocalFiles.h"

#include "core/files/AtomicFileWriter.h"
#include "core/worker/OffThread.h"

#include <QFile>
#include <QFileInfo>

namespace nimbral::files {

FileContent readWholeFile(const QString& path, qint64 sizeLimit) {
    const QFileInfo info(path);
    // Directories, pipes and devices are no files to attach: a pipe could block for ever.
    if (!info.isFile()) {
        throw FileAccessException("not a regular file");
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileAccessException("cannot open the file");
    }
    const qint64 size = file.size();
    if (size > sizeLimit) {
        return FileContent::tooLarge(size);
    }
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    qint64 read = 0;
    while (read < size) {
        const qint64 got = file.read(bytes.data() + read, size - read);
        if (got <= 0) {
            throw FileAccessException(got < 0 ? "cannot read the file" : "the file shrank");
        }
        read += got;
    }
    char extra = 0;
    if (file.read(&extra, 1) != 0) {
        throw FileAccessException("the file grew while it was read");
    }
    return FileContent(std::move(bytes));
}

void writeWholeFile(const QString& path, QByteArrayView bytes) {
    AtomicFileWriter::write(path, bytes);
}

QCoro::Task<FileContent> readWholeFileInBackground(QString path, qint64 sizeLimit) {
    return runOffThread([path, sizeLimit] { return readWholeFile(path, sizeLimit); });
}

QCoro::Task<> writeWholeFileInBackground(QString path, QByteArray bytes) {
    return runOffThread([path, bytes = std::move(bytes)] { writeWholeFile(path, bytes); });
}

}  // namespace nimbral::files
