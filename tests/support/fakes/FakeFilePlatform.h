// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/attachments/FilePlatform.h"

#include <QObject>
#include <QPair>
#include <QStringList>

#include <optional>

namespace nimbral::test {

// The file dialogs answered in advance; reads and writes go to the real files, off the UI thread
// as in the app. While `holdReads` is set a read waits for release().
class FakeFilePlatform : public QObject, public FilePlatform {
    Q_OBJECT

public:
    // The open dialog's answer (no value: cancelled); it fails while `pickFails` is set.
    std::optional<PickedFile> picked;
    bool pickFails = false;
    int picks = 0;
    // The save dialog's answer (no value: cancelled), and the (title, suggested name) it was
    // opened with.
    std::optional<QString> saveLocation;
    QList<QPair<QString, QString>> saveRequests;
    QStringList reads;
    QStringList writes;
    bool holdReads = false;
    int waiting = 0;

    void release() { Q_EMIT released(); }

    QCoro::Task<std::optional<PickedFile>> pickFile() override;
    QCoro::Task<std::optional<QString>> chooseSaveLocation(QString title,
                                                           QString suggestedName) override;
    QCoro::Task<FileContent> readFile(QString path, qint64 sizeLimit) override;
    QCoro::Task<> writeFile(QString path, QByteArray bytes) override;

Q_SIGNALS:
    void released();
};

}  // namespace nimbral::test
