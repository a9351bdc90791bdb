// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/common/DialogRequest.h"
#include "app/controls/ConfirmationPrompt.h"

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace nimbral {

// The import dialog as the QML layer shows it. ask() emits requested; ImportBackupDialog opens on
// it, calls submit with the field's text and closes when that succeeds, or calls dismiss. The
// dialog's rule lives here: a text of only white space is no answer, and the dialog stays open.
// Outlives the settings dialogs (the workspace host holds it), so that a flow still waiting when
// its settings dialog goes resumes safely and finds its pane gone.
class ImportBackupPrompt : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the workspace host")
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY openChanged)
    // Asked when the backup is another vault while this device syncs.
    Q_PROPERTY(nimbral::ConfirmationPrompt* disconnectSync READ disconnectSync CONSTANT)

public:
    explicit ImportBackupPrompt(QObject* parent = nullptr);
    ~ImportBackupPrompt() override;

    // Completes when the dialog closes: with the text trimmed of surrounding white space, or with
    // no value when it was cancelled. A second request while one is open gets no value at once.
    QCoro::Task<std::optional<QString>> ask();

    bool isOpen() const { return _request.isOpen(); }
    ConfirmationPrompt* disconnectSync() { return &_disconnectSync; }

    // "Импортировать": true when the trimmed text is not empty (the dialog closes with it).
    Q_INVOKABLE bool submit(const QString& text);
    // "Отмена" and any other way of closing.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void requested();
    void openChanged();

private:
    DialogRequest<QString> _request{[this] { Q_EMIT openChanged(); }};
    ConfirmationPrompt _disconnectSync;
};

}  // namespace nimbral
