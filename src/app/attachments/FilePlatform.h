// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/files/FileContent.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace nimbral {

// The platform's file services as the workspace awaits them: the native dialogs, and reading and
// writing whole files away from the UI thread. The QML layer implements the dialogs
// (QmlFileDialogs); tests fake them. Failures of reading and writing are FileAccessException.
class FilePlatform {
public:
    virtual ~FilePlatform() = default;

    // The open dialog for one file of any type; no value when cancelled.
    virtual QCoro::Task<std::optional<PickedFile>> pickFile() = 0;
    // The save dialog with its title and a suggested file name; asks before an existing file is
    // replaced. Gives the chosen path, or no value when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseSaveLocation(QString title,
                                                                   QString suggestedName) = 0;
    // The whole file at path, or only its size when it holds more than sizeLimit bytes.
    virtual QCoro::Task<FileContent> readFile(QString path, qint64 sizeLimit) = 0;
    // Replaces the file's content with the bytes; a failure leaves the old content in place.
    virtual QCoro::Task<> writeFile(QString path, QByteArray bytes) = 0;

protected:
    FilePlatform() = default;
    FilePlatform(const FilePlatform&) = default;
    FilePlatform& operator=(const FilePlatform&) = default;
};

// Stands in where no file services were given: the dialogs fail, and so do reads and writes.
FilePlatform& unavailableFilePlatform();

}  // namespace nimbral
