// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/gui/AccessibilityWalk.h"
#include "support/gui/gui_test_window.h"

#include <QList>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class QQmlApplicationEngine;

namespace nimbral::test {

// A test with one window of the app at a time and the helpers that drive it. showWindow() puts
// one component of the app's QML into the app's own window (AppWindow: the app's theme);
// AppFixture shows the whole app instead. A test may close its window and show another.
class WindowFixture : public ::testing::Test {
protected:
    WindowFixture();
    ~WindowFixture() override;

    // Shows `AppWindow { <content> { anchors.fill: parent } }` at the size, exposed and laid out.
    // Each initial property is given to the window and bound to the content's property of the
    // same name.
    void showWindow(const QString& content, const QVariantMap& properties, QSize size);
    // Drops the window and its engine.
    void closeWindow();
    void TearDown() override { closeWindow(); }

    QQuickWindow& window() { return *_window; }
    // Waits until the window has laid out its items.
    void settle();
    // The visible item with this name, once the window has settled.
    QQuickItem& item(const QString& objectName);
    // A click in the middle of the item, on the settled window.
    void tap(QQuickItem& item);
    void tap(const QString& objectName) { tap(item(objectName)); }
    // Key presses of the text's characters, to the focused item.
    void typeKeys(const QString& text);
    // Taps the field and types the text into it.
    void enter(QQuickItem& field, const QString& text);
    // Every visible item with this object name, in the order of the item tree.
    QList<QQuickItem*> visibleItems(const QString& objectName);
    void resize(QSize size);

    // Reads the screen that `show` puts up as a screen reader and a keyboard user do
    // (AccessibilityWalk.h) and fails the test on every problem found: names, masks, the tab
    // order, and the press action of every button. `show` runs again whenever a press changed
    // the screen. `scope`: the object name of the popup or item to read instead of the window.
    void expectReadable(const std::function<void()>& show, const QString& scope = {},
                        const ScreenReading& reading = {});
    // The popup's item (or the item) with this object name, for a reading's scope.
    QQuickItem* scopeItem(const QString& objectName);

    // Takes the engine and the window it created (one of its root objects), resizes the window
    // and shows it; for fixtures that create their windows themselves.
    void present(std::unique_ptr<QQmlApplicationEngine> engine, QQuickWindow* window, QSize size);

private:
    std::unique_ptr<QQmlApplicationEngine> _engine;
    QQuickWindow* _window = nullptr;
};

}  // namespace nimbral::test
