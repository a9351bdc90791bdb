// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/attachments/FilePlatform.h"
#include "app/common/DialogRequest.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace nimbral {

// The file dialogs as the QML layer shows them (WorkspaceFileDialogs.qml, a native dialog where
// the platform has one), and the whole-file reads and writes on Qt's thread pool.
//
// pickFile() and chooseSaveLocation() emit their request and wait; the view answers with
// accept…() or reject(). One dialog at a time: a request while one is open is answered with no
// value at once. Dismissing (or destroying this object) resumes a waiting flow without a value.
class QmlFileDialogs : public QObject, public FilePlatform {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the workspace host")
    Q_PROPERTY(QString saveTitle READ saveTitle NOTIFY requestChanged)
    Q_PROPERTY(QString suggestedName READ suggestedName NOTIFY requestChanged)
    // The suggested name in the user's download folder: where the save dialog starts.
    Q_PROPERTY(QUrl suggestedFile READ suggestedFile NOTIFY requestChanged)
    Q_PROPERTY(QUrl suggestedFolder READ suggestedFolder NOTIFY requestChanged)

public:
    explicit QmlFileDialogs(QObject* parent = nullptr);
    ~QmlFileDialogs() override;

    QCoro::Task<std::optional<PickedFile>> pickFile() override;
    QCoro::Task<std::optional<QString>> chooseSaveLocation(QString title,
                                                           QString suggestedName) override;
    QCoro::Task<FileContent> readFile(QString path, qint64 sizeLimit) override;
    QCoro::Task<> writeFile(QString path, QByteArray bytes) override;

    QString saveTitle() const { return _saveTitle; }
    QString suggestedName() const { return _suggestedName; }
    QUrl suggestedFile() const;
    QUrl suggestedFolder() const;

    // The view's answers: the chosen file's URL, or a cancel. A URL that is not a local file
    // counts as a cancel.
    Q_INVOKABLE void acceptOpen(const QUrl& file);
    Q_INVOKABLE void acceptSave(const QUrl& file);
    Q_INVOKABLE void reject();
    // Whether the file a save dialog returned exists already (the view then asks before replacing
    // it where the dialog itself did not).
    Q_INVOKABLE static bool fileExists(const QUrl& file);
    Q_INVOKABLE static QString fileNameOf(const QUrl& file);

    // Ends an open dialog without a value; the workspace host calls it when the workspace goes.
    void dismissAll() { reject(); }

Q_SIGNALS:
    void openRequested();
    void saveRequested();
    void requestChanged();

private:
    enum class Kind { none, open, save };

    void finish(std::optional<QString> path);

    Kind _open = Kind::none;
    DialogRequest<QString> _request;
    QString _saveTitle;
    QString _suggestedName;
};

}  // namespace nimbral
