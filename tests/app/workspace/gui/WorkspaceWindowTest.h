#pragma once

#include "FakeWorkspaceBackend.h"
#include "app/attachments/QmlFileDialogs.h"
#include "app/workspace/CopiedValueGuard.h"
#include "app/workspace/QmlWorkspaceDialogs.h"
#include "app/workspace/SystemClipboardService.h"
#include "app/workspace/VaultWorkspace.h"
#include "support/gui_test_window.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

namespace nimbral::test {

// VaultHomePage alone in a real window, over a workspace with a scripted core, the real
// clipboard and a clock that advances a minute per reading.
class WorkspaceWindowTest : public ::testing::Test {
protected:
    void show(const Vault& vault, QSize size = QSize(1100, 760));
    void TearDown() override;

    QQuickWindow& window() { return *_window; }
    VaultWorkspace& ws() { return *_workspace; }
    // Waits until the window has laid out its items (layouts and lists place their items in the
    // polish before a frame; input and geometry read before that are stale).
    void settle();
    // The visible item with this name, once the window has settled.
    QQuickItem& item(const QString& objectName);
    // A click in the middle of the item, on the settled window.
    void tap(QQuickItem& item);
    // Key presses of the text's characters, to the focused item.
    void typeKeys(const QString& text);
    // Taps the field and types the text into it.
    void enter(QQuickItem& field, const QString& text);
    // Every visible item with this object name, in the order of the item tree.
    QList<QQuickItem*> visibleItems(const QString& objectName);
    void resize(QSize size);

    FakeWorkspaceBackend backend;
    FakeClock clock{Timestamp::parse(std::string_view("2025-03-06T09:00:00"))};
    int locks = 0;
    // The app's own file dialogs' presenter, answered by the test instead of a dialog.
    std::unique_ptr<QmlFileDialogs> fileDialogs = std::make_unique<QmlFileDialogs>();

private:
    std::unique_ptr<QmlWorkspaceDialogs> _dialogs;
    SystemClipboardService _clipboardService;
    std::unique_ptr<CopiedValueGuard> _clipboard;
    std::unique_ptr<VaultWorkspace> _workspace;
    std::unique_ptr<QQmlEngine> _engine;
    std::unique_ptr<QQuickWindow> _window;
};

}  // namespace nimbral::test
