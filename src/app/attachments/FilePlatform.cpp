// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/attachments/FilePlatform.h"

#include "core/files/AtomicFileWriter.h"

namespace nimbral {

namespace {

class UnavailableFilePlatform final : public FilePlatform {
public:
    QCoro::Task<std::optional<PickedFile>> pickFile() override {
        throw FileAccessException("no file dialogs");
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> chooseSaveLocation(QString, QString) override {
        throw FileAccessException("no file dialogs");
        co_return std::nullopt;
    }
    QCoro::Task<FileContent> readFile(QString, qint64) override {
        throw FileAccessException("no file access");
        co_return FileContent();
    }
    QCoro::Task<> writeFile(QString, QByteArray) override {
        throw FileAccessException("no file access");
        co_return;
    }
};

}  // namespace

FilePlatform& unavailableFilePlatform() {
    static UnavailableFilePlatform platform;
    return platform;
}

}  // namespace nimbral
