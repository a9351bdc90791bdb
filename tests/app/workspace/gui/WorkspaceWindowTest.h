// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/attachments/QmlFileDialogs.h"
#include "app/home/VaultHomeState.h"
#include "app/workspace/CopiedValueGuard.h"
#include "app/workspace/QmlWorkspaceDialogs.h"
#include "app/workspace/SystemClipboardService.h"
#include "support/fakes/FakeClock.h"
#include "support/fakes/FakeWorkspaceBackend.h"
#include "support/gui/WindowFixture.h"

#include <chrono>
#include <memory>

namespace nimbral::test {

// VaultHomePage alone in a real window, over a workspace with a scripted core, the real
// clipboard and a clock that advances a minute per reading.
class WorkspaceWindowTest : public WindowFixture {
protected:
    void show(const Vault& vault, QSize size = QSize(1100, 760));
    void TearDown() override;

    VaultWorkspace& ws() { return *_home->workspace(); }

    FakeWorkspaceBackend backend;
    FakeClock clock{Timestamp::parse(std::string_view("2025-03-06T09:00:00"))};
    int locks = 0;
    // How long a copied value stays on the clipboard; tests of the clearing shorten it.
    std::chrono::milliseconds clipboardClear = std::chrono::hours(1);
    // How long a secret line stays shown; tests of its hiding shorten it.
    std::chrono::milliseconds secretReveal = std::chrono::hours(1);
    // The app's own file dialogs' presenter, answered by the test instead of a dialog.
    std::unique_ptr<QmlFileDialogs> fileDialogs = std::make_unique<QmlFileDialogs>();

private:
    std::unique_ptr<QmlWorkspaceDialogs> _dialogs;
    SystemClipboardService _clipboardService;
    std::unique_ptr<CopiedValueGuard> _clipboard;
    std::unique_ptr<VaultHomeState> _home;
};

}  // namespace nimbral::test
