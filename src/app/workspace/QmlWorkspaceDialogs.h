// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/common/DialogRequest.h"
#include "app/controls/ConfirmationPrompt.h"
#include "app/workspace/WorkspaceDialogs.h"
#include "core/models/Clock.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <optional>

namespace nimbral {

// The workspace's dialogs as the QML layer shows them. editEntry() fills the editor's state and
// emits editorRequested; MessageEditorDialog opens on it, calls submitEditor with its text and
// closes when that succeeds, or calls dismissEditor. The editor's rules live here: an edit that
// yields no entry sets the error line and keeps the dialog open.
class QmlWorkspaceDialogs : public QObject, public WorkspaceDialogs {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the workspace host")
    Q_PROPERTY(bool editorOpen READ editorOpen NOTIFY editorChanged)
    Q_PROPERTY(QString editorInitialText READ editorInitialText NOTIFY editorChanged)
    Q_PROPERTY(QString editorError READ editorError NOTIFY editorChanged)
    Q_PROPERTY(nimbral::ConfirmationPrompt* lockWithoutSaving READ lockWithoutSaving CONSTANT)

public:
    explicit QmlWorkspaceDialogs(Clock now = localClock(), QObject* parent = nullptr);
    ~QmlWorkspaceDialogs() override;

    QCoro::Task<std::optional<VaultEntry>> editEntry(VaultEntry entry) override;
    QCoro::Task<bool> confirmLockWithoutSaving() override;

    ConfirmationPrompt* lockWithoutSaving() { return &_lockWithoutSaving; }

    bool editorOpen() const { return _editing.has_value(); }
    QString editorInitialText() const { return _editorInitialText; }
    QString editorError() const { return _editorError; }

    // The editor's save: true when the text gave an entry (the dialog closes), false when it
    // gave none (the error line is set and the dialog stays).
    Q_INVOKABLE bool submitEditor(const QString& text);
    // Any other way of closing the editor.
    Q_INVOKABLE void dismissEditor();

    // Ends every open dialog without a result; the workspace host calls it when the workspace
    // goes.
    void dismissAll();

Q_SIGNALS:
    void editorRequested();
    void editorChanged();

private:
    void closeEditor(std::optional<VaultEntry> result);

    Clock _now;
    std::optional<VaultEntry> _editing;
    DialogRequest<VaultEntry> _editor;
    QString _editorInitialText;
    QString _editorError;
    ConfirmationPrompt _lockWithoutSaving;
};

}  // namespace nimbral
