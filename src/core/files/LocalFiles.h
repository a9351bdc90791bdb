// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/files/FileContent.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <QCoro/QCoroTask>

namespace nimbral::files {

// Reads the regular file at path whole, in one buffer of its size; a file larger than sizeLimit
// is not read (FileContent::tooLarge). Anything but a readable regular file, or a file that
// changes size while it is read, throws FileAccessException. Blocks: call it off the UI thread.
FileContent readWholeFile(const QString& path, qint64 sizeLimit);

// Replaces the file's content atomically (AtomicFileWriter); throws FileAccessException.
void writeWholeFile(const QString& path, QByteArrayView bytes);

// The two above on Qt's thread pool, awaited from the UI thread.
QCoro::Task<FileContent> readWholeFileInBackground(QString path, qint64 sizeLimit);
QCoro::Task<> writeWholeFileInBackground(QString path, QByteArray bytes);

}  // namespace nimbral::files
