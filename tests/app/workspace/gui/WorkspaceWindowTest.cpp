// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "WorkspaceWindowTest.h"

#include <optional>

namespace nimbral::test {

void WorkspaceWindowTest::show(const Vault& vault, QSize size) {
    _dialogs = std::make_unique<QmlWorkspaceDialogs>([this] { return clock(); });
    // A test may show a second window after tearing down the first.
    if (!fileDialogs) {
        fileDialogs = std::make_unique<QmlFileDialogs>();
    }
    AppDurations durations;
    // Saves and clearing happen only when a test asks for them.
    durations.localSaveDebounce = std::chrono::hours(1);
    durations.clipboardClear = clipboardClear;
    durations.secretReveal = secretReveal;
    _clipboard = std::make_unique<CopiedValueGuard>(_clipboardService, durations.clipboardClear);
    _home = std::make_unique<VaultHomeState>(vault, VaultWorkspaceServices{
                                                        .backend = backend,
                                                        .dialogs = *_dialogs,
                                                        .clipboard = *_clipboard,
                                                        .files = *fileDialogs,
                                                        .lock = [this] { ++locks; },
                                                        .durations = durations,
                                                        .now = [this] { return clock(); },
                                                    });
    showWindow(QStringLiteral("VaultHomePage"),
               {{QStringLiteral("home"), QVariant::fromValue(_home.get())},
                {QStringLiteral("dialogs"), QVariant::fromValue(_dialogs.get())},
                {QStringLiteral("fileDialogs"), QVariant::fromValue(fileDialogs.get())}},
               size);
    // The list places its rows after the window is shown, and a slow machine can see them still
    // moving; tests that pick the top row by its place wait until that row stands still inside
    // the window.
    std::optional<qreal> lastTop;
    ASSERT_TRUE(waitUntil([&] {
        settle();
        const QList<QQuickItem*> bubbles =
            inViewOrder(visibleItems(QStringLiteral("messageBubble")));
        if (bubbles.isEmpty()) {
            return true;
        }
        const qreal top = bubbles.first()->mapToScene(QPointF(0, 0)).y();
        const bool still = lastTop == top;
        lastTop = top;
        return still && top >= 0 && top < window().height();
    }));
}

void WorkspaceWindowTest::TearDown() {
    closeWindow();
    _home.reset();
    backend.releaseAll();
    _clipboard.reset();
    _dialogs.reset();
    fileDialogs.reset();
}

}  // namespace nimbral::test
