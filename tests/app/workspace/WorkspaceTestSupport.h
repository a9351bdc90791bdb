// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/workspace/CopiedValueGuard.h"
#include "app/workspace/VaultWorkspace.h"
#include "support/fakes/FakeClipboard.h"
#include "support/fakes/FakeClock.h"
#include "support/fakes/FakeFilePlatform.h"
#include "support/fakes/FakeWorkspaceBackend.h"
#include "support/fakes/FakeWorkspaceDialogs.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace nimbral::test {

inline Timestamp localTime(const char* text) {
    return Timestamp::parse(std::string_view(text));
}

// An entry of the given space with one free field per line.
VaultEntry messageEntry(const QString& id, const QString& space, const QString& title,
                        Timestamp updatedAt, const QStringList& lines = {});

Vault vaultWith(const QList<VaultEntry>& entries);

QStringList idsOf(const QList<VaultEntry>& entries);

// The entry with one edit made.
inline VaultEntry edited(VaultEntry entry, const std::function<void(VaultEntry&)>& edit) {
    edit(entry);
    return entry;
}

// Waits (spinning the event loop) until the condition holds; the bound only keeps a broken test
// from hanging.
inline bool eventually(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 20000);
}

// A workspace over a scripted core, a fake clipboard and a clock that advances a minute per
// reading. The log records, in order, "save", "saved"/"failed", "snack:<text>" and "lock".
class WorkspaceTest : public ::testing::Test {
protected:
    static AppDurations durations(std::chrono::milliseconds localSave) {
        AppDurations d;
        d.localSaveDebounce = localSave;
        d.clipboardClear = std::chrono::milliseconds(20);
        return d;
    }

    void open(const Vault& vault, AppDurations d = durations(std::chrono::hours(1)));
    void TearDown() override;

    VaultWorkspace& ws() { return *workspace; }
    // Types the text into the composer and sends it.
    void send(const QString& text);
    QTimer& saveTimer();
    int count(const QString& event) const { return static_cast<int>(log.count(event)); }

    FakeWorkspaceBackend backend;
    FakeWorkspaceDialogs dialogs;
    FakeClipboard clipboardService;
    FakeFilePlatform files;
    // When set, the workspace's clock instead of `clock`.
    std::function<Timestamp()> now;
    std::unique_ptr<CopiedValueGuard> clipboard;
    FakeClock clock{localTime("2025-03-05T09:00:00")};
    QStringList log;
    std::unique_ptr<VaultWorkspace> workspace;
};

}  // namespace nimbral::test
