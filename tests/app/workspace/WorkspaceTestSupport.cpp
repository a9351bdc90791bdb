// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "WorkspaceTestSupport.h"

#include <QCoreApplication>

namespace nimbral::test {

// Builds the vaults that the workspace tests start from and runs the fixture that opens a
// workspace over fakes. A test makes entries, wraps them in a vault and passes it to open(), which
// wires the fakes in; send() and saveTimer() then need that workspace. The backend, the lock
// callback and the snack connection all write to one log, so a test can check order across them.
// Field ids count from 1: entry "a" with two lines gets "a-field-1" and "a-field-2".
VaultEntry messageEntry(const QString& id, const QString& space, const QString& title,
                        Timestamp updatedAt, const QStringList& lines) {
    QList<VaultCustomField> fields;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        fields.append({.id = id + "-field-" + QString::number(i + 1),
                       .label = "Значение",
                       .value = lines[i],
                       .secret = false});
    }
    return VaultEntry{
        .id = id, .space = space, .title = title, .customFields = fields, .updatedAt = updatedAt};
}

Vault vaultWith(const QList<VaultEntry>& entries) {
    Vault vault = Vault::empty(localTime("2025-01-01T08:00:00"));
    vault.entries = entries;
    return vault;
}

QStringList idsOf(const QList<VaultEntry>& entries) {
    QStringList ids;
    for (const VaultEntry& entry : entries) {
        ids.append(entry.id);
    }
    return ids;
}

void WorkspaceTest::open(const Vault& vault, AppDurations d) {
    backend.log = &log;
    // Made before the workspace, which is handed a reference to it, and reset after it in
    // TearDown().
    clipboard = std::make_unique<CopiedValueGuard>(clipboardService, d.clipboardClear);
    workspace = std::make_unique<VaultWorkspace>(
        vault, VaultWorkspaceServices{
                   .backend = backend,
                   .dialogs = dialogs,
                   .clipboard = *clipboard,
                   .files = files,
                   .lock = [this] { log.append(QStringLiteral("lock")); },
                   .durations = d,
                   .now = [this] { return now ? now() : clock(); },
               });
    // With the workspace as context object, the connection ends when the workspace is destroyed.
    QObject::connect(workspace->snacks(), &SnackQueue::shown, workspace.get(),
                     [this](const QString& text) { log.append("snack:" + text); });
}

void WorkspaceTest::TearDown() {
    workspace.reset();
    // Saves still held end now, so that no coroutine is left waiting.
    backend.hold = false;
    while (backend.waiting > 0) {
        backend.release();
        QCoreApplication::processEvents();
    }
    files.holdReads = false;
    while (files.waiting > 0) {
        files.release();
        QCoreApplication::processEvents();
    }
    clipboard.reset();
}

void WorkspaceTest::send(const QString& text) {
    workspace->composer()->setText(text);
    workspace->addEntry();
}

// Finds the timer by object name among the workspace's children. Returning a reference leaves no
// null to hand back, so a missing timer throws.
QTimer& WorkspaceTest::saveTimer() {
    auto* timer = workspace->findChild<QTimer*>(QStringLiteral("localSaveTimer"));
    if (timer == nullptr) {
        throw std::runtime_error("no local save timer");
    }
    return *timer;
}

}  // namespace nimbral::test
