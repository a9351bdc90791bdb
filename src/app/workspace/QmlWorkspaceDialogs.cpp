// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/workspace/QmlWorkspaceDialogs.h"

#include "app/workspace/EntryMessageText.h"
#include "app/workspace/WorkspaceMessages.h"

#include <QQmlEngine>

#include <utility>

namespace nimbral {

QmlWorkspaceDialogs::QmlWorkspaceDialogs(Clock now, QObject* parent)
    : QObject(parent),
      _now(std::move(now)),
      _lockWithoutSaving(QString::fromUtf16(workspacemessages::lockWithoutSavingQuestion),
                         QString::fromUtf16(workspacemessages::lockWithoutSavingConfirm)) {
    QQmlEngine::setObjectOwnership(&_lockWithoutSaving, QQmlEngine::CppOwnership);
}

QmlWorkspaceDialogs::~QmlWorkspaceDialogs() {
    // A flow still waiting for the editor resumes (without a result) rather than hang.
    dismissAll();
}

QCoro::Task<std::optional<VaultEntry>> QmlWorkspaceDialogs::editEntry(VaultEntry entry) {
    if (_editing) {
        // One editor at a time: a second request while it is open is dismissed at once.
        co_return std::nullopt;
    }
    _editorInitialText = _entryMessageText(entry);
    _editorError.clear();
    _editing = std::move(entry);
    _editor.open();
    Q_EMIT editorChanged();
    Q_EMIT editorRequested();
    co_return co_await _editor.closed();
}

QCoro::Task<bool> QmlWorkspaceDialogs::confirmLockWithoutSaving() {
    return _lockWithoutSaving.ask();
}

bool QmlWorkspaceDialogs::submitEditor(const QString& text) {
    if (!_editing) {
        return false;
    }
    std::optional<VaultEntry> edited =
        _entryFromMessageText(text, _now(), MessageTextOptions{.existing = _editing});
    if (!edited) {
        // Stays until the next submit; typing does not clear it.
        _editorError = QString::fromUtf16(workspacemessages::emptyMessage);
        Q_EMIT editorChanged();
        return false;
    }
    closeEditor(std::move(edited));
    return true;
}

void QmlWorkspaceDialogs::dismissEditor() {
    closeEditor(std::nullopt);
}

void QmlWorkspaceDialogs::dismissAll() {
    dismissEditor();
    _lockWithoutSaving.dismiss();
}

void QmlWorkspaceDialogs::closeEditor(std::optional<VaultEntry> result) {
    if (!_editing) {
        return;
    }
    _editing.reset();
    _editorError.clear();
    _editorInitialText.clear();
    Q_EMIT editorChanged();
    if (result) {
        _editor.answer(std::move(*result));
    } else {
        _editor.dismiss();
    }
}

}  // namespace nimbral
