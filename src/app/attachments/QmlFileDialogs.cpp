// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/attachments/QmlFileDialogs.h"

#include "core/files/FileNames.h"
#include "core/files/LocalFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <utility>

namespace nimbral {

QmlFileDialogs::QmlFileDialogs(QObject* parent) : QObject(parent) {}

QmlFileDialogs::~QmlFileDialogs() {
    // A flow still waiting for a dialog resumes (without a value) rather than hang.
    reject();
}

QCoro::Task<std::optional<PickedFile>> QmlFileDialogs::pickFile() {
    if (_open != Kind::none) {
        co_return std::nullopt;
    }
    _open = Kind::open;
    _request.open();
    Q_EMIT openRequested();
    const std::optional<QString> path = co_await _request.closed();
    if (!path) {
        co_return std::nullopt;
    }
    co_return PickedFile{.name = files::fileNameOfPath(*path), .path = *path};
}

QCoro::Task<std::optional<QString>> QmlFileDialogs::chooseSaveLocation(QString title,
                                                                       QString suggestedName) {
    if (_open != Kind::none) {
        co_return std::nullopt;
    }
    _open = Kind::save;
    _saveTitle = std::move(title);
    _suggestedName = std::move(suggestedName);
    _request.open();
    Q_EMIT requestChanged();
    Q_EMIT saveRequested();
    co_return co_await _request.closed();
}

QCoro::Task<FileContent> QmlFileDialogs::readFile(QString path, qint64 sizeLimit) {
    return files::readWholeFileInBackground(std::move(path), sizeLimit);
}

QCoro::Task<> QmlFileDialogs::writeFile(QString path, QByteArray bytes) {
    return files::writeWholeFileInBackground(std::move(path), std::move(bytes));
}

QUrl QmlFileDialogs::suggestedFolder() const {
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return QUrl::fromLocalFile(QFileInfo(downloads).isDir() ? downloads : QDir::homePath());
}

QUrl QmlFileDialogs::suggestedFile() const {
    return QUrl::fromLocalFile(QDir(suggestedFolder().toLocalFile()).filePath(_suggestedName));
}

void QmlFileDialogs::acceptOpen(const QUrl& file) {
    if (_open == Kind::open && file.isLocalFile()) {
        finish(file.toLocalFile());
    } else {
        reject();
    }
}

void QmlFileDialogs::acceptSave(const QUrl& file) {
    if (_open == Kind::save && file.isLocalFile()) {
        finish(file.toLocalFile());
    } else {
        reject();
    }
}

void QmlFileDialogs::reject() {
    finish(std::nullopt);
}

bool QmlFileDialogs::fileExists(const QUrl& file) {
    return file.isLocalFile() && QFileInfo::exists(file.toLocalFile());
}

QString QmlFileDialogs::fileNameOf(const QUrl& file) {
    return files::fileNameOfPath(file.isLocalFile() ? file.toLocalFile() : file.path());
}

void QmlFileDialogs::finish(std::optional<QString> path) {
    if (_open == Kind::none) {
        return;
    }
    _open = Kind::none;
    if (path) {
        _request.answer(std::move(*path));
    } else {
        _request.dismiss();
    }
}

}  // namespace nimbral
