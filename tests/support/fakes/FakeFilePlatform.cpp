// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/fakes/FakeFilePlatform.h"

#include "core/files/AtomicFileWriter.h"
#include "core/files/LocalFiles.h"

#include <QCoro/QCoroSignal>

namespace nimbral::test {

QCoro::Task<std::optional<PickedFile>> FakeFilePlatform::pickFile() {
    ++picks;
    if (pickFails) {
        throw FileAccessException("the dialog failed");
    }
    co_return std::optional<PickedFile>(picked);
}

QCoro::Task<std::optional<QString>> FakeFilePlatform::chooseSaveLocation(QString title,
                                                                         QString suggestedName) {
    saveRequests.append({title, suggestedName});
    co_return std::optional<QString>(saveLocation);
}

QCoro::Task<FileContent> FakeFilePlatform::readFile(QString path, qint64 sizeLimit) {
    reads.append(path);
    if (holdReads) {
        ++waiting;
        auto release = qCoro(this, &FakeFilePlatform::released);
        co_await std::move(release);
        --waiting;
    }
    QCoro::Task<FileContent> read = files::readWholeFileInBackground(path, sizeLimit);
    co_return co_await std::move(read);
}

QCoro::Task<> FakeFilePlatform::writeFile(QString path, QByteArray bytes) {
    writes.append(path);
    QCoro::Task<> write = files::writeWholeFileInBackground(path, std::move(bytes));
    co_await std::move(write);
}

}  // namespace nimbral::test
